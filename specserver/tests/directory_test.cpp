// The spectrum directory in NetVars as readers see it, and the count
// mappings recorded in it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <string>
#include <vector>

#include "shmlib.h"
#include "store_fixture.h"
#include "torva/process.h"

namespace {

using Directory = DirectoryTest;

// What a readout program on the computer sees: shmlib in a process of its own.
std::string reader(const std::vector<std::string>& args) {
  // The output is taken only after the probe has ended, so it is complete. Its exit code is not
  // looked at; a probe that fails shows up as text that differs from the expected line.
  torva::testing::ChildProcess probe;
  probe.start(torva::testing::binPath("sas_reader_probe"), args);
  probe.wait();
  return probe.out();
}

// The top block is -1 while the directory is empty and otherwise the highest block opened so far.
int32_t topBlock() {
  int32_t top = 0;
  readNetInt("MemSASBlock", 0, 1, &top);
  return top;
}

// A block has 63 slots, and its number is the suffix of the variable's name. A size of 0 marks a
// slot as free.
std::vector<int32_t> sizes(int block) {
  std::vector<int32_t> v(63);
  readNetInt(("MemSASBases" + std::to_string(block)).c_str(), 0, 63, v.data());
  return v;
}

// The names come packed one after another, each ended by a zero byte, so the walk steps by length
// plus one: after "first" at offset 0 the next name starts at 6. An empty name takes one byte, and
// the count of 63 ends the walk.
std::vector<std::string> names(int block) {
  std::vector<char> buffer(63 * 64);
  readNetString(("MemSASNames" + std::to_string(block)).c_str(), 0, 63, buffer.data());
  std::vector<std::string> v;
  for (const char* p = buffer.data(); v.size() < 63; p += v.back().size() + 1) v.emplace_back(p);
  return v;
}

// The recorded size is 256 here for an axis of 100 and also for the axes of 10 in the tests below,
// so it must not be read as a channel count.
TEST_F(Directory, FirstSpectrumTakesBlockZeroSlotZero) {
  EXPECT_EQ(topBlock(), -1);
  ASSERT_EQ(create("first", {100}, 0, 2), 0);
  EXPECT_EQ(topBlock(), 0);
  std::vector<int32_t> expectedSizes(63, 0);
  expectedSizes[0] = 256;
  EXPECT_EQ(sizes(0), expectedSizes);
  std::vector<std::string> expectedNames(63);
  expectedNames[0] = "first";
  EXPECT_EQ(names(0), expectedNames);
  EXPECT_EQ(reader({"len", "first"}), "len 256\n");
}

TEST_F(Directory, BlocksFillInOrderAndFreedSlotsAreReusedFirst) {
  // These 63 spectra fill block 0 exactly, so the next create has to open block 1.
  for (int i = 0; i < 63; ++i) ASSERT_EQ(create("s" + std::to_string(i), {10}, 0, 0), 0);
  EXPECT_EQ(topBlock(), 0);
  ASSERT_EQ(create("s63", {10}, 0, 0), 0);  // block 0 is full
  EXPECT_EQ(topBlock(), 1);
  EXPECT_EQ(names(1)[0], "s63");
  EXPECT_EQ(sasCurrentDirectorySlot().block, 1);

  // The deletion is in block 0 while block 1 is current, so reuse of slot 5 shows that a free slot
  // in an earlier block is preferred to the next one in the current block.
  ASSERT_EQ(sasDeleteSpectrum("s5"), 0);
  EXPECT_EQ(sizes(0)[5], 0);
  EXPECT_EQ(names(0)[5], "s5");  // a freed slot keeps its name until reused
  // Since the name stays, a reader still finds the freed slot and gets length 0, unlike a name
  // that was never recorded, which gives -1.
  EXPECT_EQ(reader({"len", "s5"}), "len 0\n");
  EXPECT_EQ(reader({"twice", "s5"}), "no counts\n");
  ASSERT_EQ(create("again", {10}, 0, 0), 0);
  EXPECT_EQ(names(0)[5], "again");
  EXPECT_EQ(sizes(0)[5], 256);
  EXPECT_EQ(topBlock(), 1);
}

TEST_F(Directory, ReleasingANameTwiceFailsTheSecondTime) {
  std::size_t size = 256;
  uint8_t* view = memAllocMem("twice", size);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(memFreeMem("twice", view), 0);
  EXPECT_EQ(memFreeMem("twice", view), -1);
  // The freed name is still in the directory, so a process holding no mapping of it gets 0; a name
  // that is not there at all gives -1.
  EXPECT_EQ(reader({"release", "twice"}), "release 0\n");
  EXPECT_EQ(reader({"release", "never"}), "release -1\n");
}

TEST_F(Directory, AFullDirectoryRefusesTheRecordAndKeepsNoMapping) {
  // Every slot of every block live, as 6300 spectra would leave it.
  for (int b = 0; b < 100; ++b) {
    // 100 blocks of 63 slots make 6300. The nonzero sizes matter as much as the names, because a
    // size of 0 would offer a free slot.
    assignNetString(("MemSASNames" + std::to_string(b)).c_str(), 0, 63, "other");
    assignNetInt(("MemSASBases" + std::to_string(b)).c_str(), 0, 63, 256);
  }
  assignNetInt("MemSASBlock", 0, 1, 99);
  sasDebugLevel = SAS_DEBUG_MEMORY;
  testing::internal::CaptureStdout();
  EXPECT_EQ(create("onemore", {10}, 0, 0), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Couldn't record spectrum onemore\n"), std::string::npos) << out;
  EXPECT_NE(out.find("memAllocMem: spectrum onemore, base 0x"), std::string::npos) << out;
  EXPECT_EQ(sasErrorText(), "Cannot extend spectrum");
  // A mapping that outlived the refused record would stay in shared memory with no slot leading to
  // it.
  for (const auto& object : namespace_.objects()) EXPECT_EQ(object.find("onemore"), std::string::npos) << object;
}

// An instance that holds the directory for longer than a wait is bounded
// makes a create fail, and the failure says why.
TEST_F(Directory, ACreateThatCannotLockTheDirectorySaysWhy) {
  // Two pipes order the processes: the child reports on held that it has the lock, then keeps it
  // until a byte arrives on done.
  int held[2], done[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t holder = fork();
  if (holder == 0) {
    bool taken = false;
    std::error_code ec;
    torva::InstanceGuard lock = torva::InstanceGuard::acquire("SASDirectory", taken, ec);
    char byte = lock.valid() ? 1 : 0;
    if (::write(held[1], &byte, 1) != 1 || ::read(done[0], &byte, 1) != 1) _exit(2);
    // The guard is emptied by hand because _exit runs no destructors. _exit itself is needed so
    // that the child does not clean up the fixture it shares with the parent.
    lock = torva::InstanceGuard();  // let go of, as the instance's end does
    _exit(0);
  }
  // Without waiting for this byte, the create could run before the child has the lock and succeed.
  char byte = 0;
  ASSERT_EQ(::read(held[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(create("locked", {10}, 0, 0), -1);
  std::string out = testing::internal::GetCapturedStdout();
  // The child is let go only after the create has returned; any earlier and the create could get
  // the lock within its 2 s wait.
  ASSERT_EQ(::write(done[1], &byte, 1), 1);
  EXPECT_EQ(torva::testing::waitForChild(holder), 0);
  for (int fd : {held[0], held[1], done[0], done[1]}) ::close(fd);
  EXPECT_NE(out.find("Cannot lock the spectrum directory: another server instance held it for 2 s\n"
                     "Couldn't record spectrum locked\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(sasFindDirectorySlot("locked"), -1);
}

// A count mapping for which no address space is left cannot be mapped.
TEST_F(Directory, AMappingThatCannotBeMappedIsReportedAndTraced) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
  torva::testing::TempDir dir;
  const std::string out = dir.file("out");
  pid_t child = fork();
  // The limit is set in a child because lowering the hard limit as well would bind the rest of the
  // test run. The child's output goes to a file, which the parent reads once it has ended.
  if (child == 0) {
    if (!std::freopen(out.c_str(), "w", stdout)) _exit(2);
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld", &pages) != 1) _exit(2);
    rlimit limit{};
    // The first field of statm is the process's total size in pages. The limit leaves 256 MiB
    // beyond that, so the 1 GiB mapping below cannot fit while small allocations still can.
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (256 << 20);
    setrlimit(RLIMIT_AS, &limit);
    sasDebugLevel = SAS_DEBUG_MEMORY;
    std::size_t size = std::size_t{1} << 30;
    uint8_t* view = memAllocMem("toolarge", size);
    // _exit does not flush stdio, so the trace lines would be lost without this.
    std::fflush(stdout);
    _exit(view == nullptr ? 0 : 1);
  }
  EXPECT_EQ(torva::testing::waitForChild(child), 0);
  std::string printed = torva::testing::readFile(out);
  // 12 is ENOMEM on Linux, the error of a mapping that would exceed the address space limit.
  EXPECT_NE(printed.find("MapViewOfFile failed 12 in memAllocmem for toolarge.\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("memAllocMem: spectrum toolarge, base 0x"), std::string::npos) << printed;
  EXPECT_EQ(sasFindDirectorySlot("toolarge"), -1);
  for (const auto& object : namespace_.objects()) EXPECT_EQ(object.find("toolarge"), std::string::npos) << object;
}

TEST_F(Directory, AnOutOfRangeTopBlockIsHeldToTheDirectory) {
  ASSERT_EQ(create("found", {10}, 0, 0), 0);
  // 5000 is far past the last block, 99. The absent name is the harder case, since its search
  // meets no match to stop it early and must still end with -1.
  assignNetInt("MemSASBlock", 0, 1, 5000);
  EXPECT_EQ(sasFindDirectorySlot("found"), 256);
  EXPECT_EQ(reader({"len", "found"}), "len 256\n");
  EXPECT_EQ(reader({"len", "absent"}), "len -1\n");
}

TEST_F(Directory, MappingTwiceKeepsOneHandlePerSlot) {
  // The probe prints 1 for a release that closed a handle and 0 for one that found none left.
  ASSERT_EQ(create("shared", {4}, 0, 4), 0);
  // The second mapping's handle replaced the first: only one release closes one.
  EXPECT_EQ(reader({"twice", "shared"}), "release 1\nrelease 0\n");
}

TEST_F(Directory, ARestartEmptiesTheDirectory) {
  ASSERT_EQ(create("before", {10}, 0, 0), 0);
  ASSERT_EQ(sasInitSpecDirectory(), 0);
  EXPECT_EQ(topBlock(), -1);
  // The result is -1 and not the 0 of a deleted spectrum: with the top block back at -1, no block
  // is searched for the name.
  EXPECT_EQ(reader({"len", "before"}), "len -1\n");
  ASSERT_EQ(create("after", {10}, 0, 0), 0);
  EXPECT_EQ(topBlock(), 0);
  EXPECT_EQ(names(0)[0], "after");  // block 0 is cleared afresh
  EXPECT_EQ(sizes(0)[1], 0);
}

}  // namespace
