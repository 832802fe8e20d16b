/*
 * Tests shared memory objects that live as long as something holds them, where an open handle and
 * a mapped view each count as a hold. The tests follow one object through creation, a second
 * opening, growth and release, then use forked children that die by SIGKILL to show that a dead
 * process holds nothing. The fixture gives each test a fresh namespace, so fixed names such as
 * "block" can be used and leftovers counted.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "torva/shared_memory.h"
#include "torva/sync.h"
#include "torva/testing.h"

namespace {

using torva::SharedMemory;

class SharedMemoryTest : public ::testing::Test {
 protected:
  torva::testing::ScopedNamespace ns;
};

TEST_F(SharedMemoryTest, CreateSaysWhetherItExistedAndIsZeroFilled) {
  std::error_code ec;
  // Starts as the opposite of the expected answer, so the check below proves that create wrote it.
  bool existed = true;
  SharedMemory a = SharedMemory::create("block", 4040, existed, ec);
  ASSERT_TRUE(a) << ec.message();
  EXPECT_FALSE(existed);
  auto* p = static_cast<unsigned char*>(a.map(ec));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 4040; ++i) ASSERT_EQ(p[i], 0);
  p[17] = 42;

  SharedMemory b = SharedMemory::create("block", 99, existed, ec);
  ASSERT_TRUE(b);
  EXPECT_TRUE(existed);
  EXPECT_EQ(b.size(), 4040u);  // an existing object keeps its size
  // Both views show the same memory: the 42 stored through the first is read through the second.
  auto* q = static_cast<unsigned char*>(b.map(ec));
  EXPECT_EQ(q[17], 42);
  EXPECT_TRUE(torva::unmapView(p, ec));
  EXPECT_TRUE(torva::unmapView(q, ec));
}

TEST_F(SharedMemoryTest, OpenOfMissingObjectFailsWithNotFound) {
  std::error_code ec;
  SharedMemory m = SharedMemory::open("nothing", ec);
  EXPECT_FALSE(m);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(SharedMemoryTest, ViewOutlivesHandleAndObjectVanishesWithLastHolder) {
  std::error_code ec;
  bool existed = false;
  SharedMemory m = SharedMemory::create("held", 64, existed, ec);
  void* view = m.map(ec);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(torva::viewSize(view), 64u);
  m.close();
  // The handle opened here is a temporary that closes with the statement, so afterwards the view
  // is again the only hold.
  EXPECT_TRUE(SharedMemory::open("held", ec)) << "a view keeps the object alive";
  EXPECT_TRUE(torva::unmapView(view, ec));
  EXPECT_FALSE(SharedMemory::open("held", ec));
  EXPECT_TRUE(ns.objects().empty());
  EXPECT_FALSE(torva::unmapView(view, ec)) << "an address unmapped twice";
}

TEST_F(SharedMemoryTest, ResizeGrowsTheObjectForNewViews) {
  std::error_code ec;
  bool existed = false;
  SharedMemory m = SharedMemory::create("grow", 256, existed, ec);
  auto* small = static_cast<char*>(m.map(ec));
  // Marks the last byte of the old size; after growing to 512, byte 255 must still hold it and
  // byte 511 must read as zero.
  small[255] = 'x';
  ASSERT_TRUE(m.resize(512, ec));
  auto* big = static_cast<char*>(m.map(ec));
  EXPECT_EQ(torva::viewSize(big), 512u);
  EXPECT_EQ(big[255], 'x');
  EXPECT_EQ(big[511], 0);
  torva::unmapView(small, ec);
  torva::unmapView(big, ec);
}

// A holder killed with SIGKILL never ran its clean-up: the object must count
// as gone all the same, and the next create must report a new one.
TEST_F(SharedMemoryTest, KilledHolderLeavesNothingBehind) {
  // The child writes to the pipe only once both its objects exist, so the parent cannot look too
  // early.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    std::error_code ec;
    bool existed = false;
    SharedMemory m = SharedMemory::create("orphan", 128, existed, ec);
    static_cast<char*>(m.map(ec))[0] = 'z';
    bool e2 = false;
    torva::Event ev = torva::Event::create("orphan", false, false, e2, ec);
    char c = 1;
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  std::error_code ec;
  // This handle also closes at once; if the parent kept it, the object would rightly survive the
  // child.
  EXPECT_TRUE(SharedMemory::open("orphan", ec));
  kill(child, SIGKILL);
  // Waiting makes sure the child has really ended before its objects are judged.
  waitpid(child, nullptr, 0);

  EXPECT_FALSE(SharedMemory::open("orphan", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  bool existed = true;
  // The event shares the name "orphan" with the memory block, but each kind has its own file, so
  // both need checking.
  torva::Event ev = torva::Event::create("orphan", false, false, existed, ec);
  EXPECT_FALSE(existed);
  ev.close();
  EXPECT_TRUE(ns.objects().empty());
}

TEST_F(SharedMemoryTest, StaleObjectsAreRemovedLiveOnesKept) {
  std::error_code ec;
  bool existed = false;
  SharedMemory live = SharedMemory::create("live", 8, existed, ec);
  pid_t child = fork();
  if (child == 0) {
    bool e = false;
    std::error_code ec2;
    SharedMemory m = SharedMemory::create("dead", 8, e, ec2);
    // Dying while the handle is still in scope skips its destructor, which leaves the file behind
    // for the cleanup to find.
    kill(getpid(), SIGKILL);
  }
  waitpid(child, nullptr, 0);
  // Searches the list of files instead of opening the name, because an open would itself remove a
  // dead object and spoil the count below.
  auto present = [&](const std::string& name) {
    auto objects = ns.objects();
    return std::find(objects.begin(), objects.end(), ns.name() + ".m." + name) != objects.end();
  };
  EXPECT_TRUE(present("dead"));
  // The count is 1 because the parent still holds "live"; the copy inherited by the child ended
  // with it.
  EXPECT_EQ(torva::removeStaleObjects(), 1);
  EXPECT_FALSE(present("dead"));
  EXPECT_TRUE(present("live"));
  EXPECT_TRUE(SharedMemory::open("live", ec));
}

}  // namespace
