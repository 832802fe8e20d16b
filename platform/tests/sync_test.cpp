#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "torva/sync.h"
#include "torva/testing.h"

namespace {

using namespace std::chrono_literals;
using torva::Event;
using torva::Semaphore;
using torva::WaitResult;

class SyncTest : public ::testing::Test {
 protected:
  torva::testing::ScopedNamespace ns;
  std::error_code ec;
  bool existed = false;
};

// Waiters in other processes: each reports on the pipe whether it was released.
std::vector<pid_t> forkWaiters(int n, int reportFd) {
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    pid_t p = fork();
    if (p == 0) {
      std::error_code ec;
      Event e = Event::open("ev", ec);
      char r = e.wait(2s) == WaitResult::signaled ? 'y' : 'n';
      (void)!write(reportFd, &r, 1);
      _exit(0);
    }
    pids.push_back(p);
  }
  return pids;
}

int countReleased(int fd, int n) {
  int released = 0;
  for (int i = 0; i < n; ++i) {
    char r;
    if (read(fd, &r, 1) == 1 && r == 'y') ++released;
  }
  return released;
}

TEST_F(SyncTest, AutoResetSetReleasesOneOfTwoWaiters) {
  Event e = Event::create("ev", false, false, existed, ec);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  auto pids = forkWaiters(2, p[1]);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(e.set());
  EXPECT_EQ(countReleased(p[0], 2), 1);
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

TEST_F(SyncTest, ManualResetSetReleasesAllAndStaysSet) {
  Event e = Event::create("ev", true, false, existed, ec);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  auto pids = forkWaiters(3, p[1]);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(e.set());
  EXPECT_EQ(countReleased(p[0], 3), 3);
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  EXPECT_EQ(e.wait(0ms), WaitResult::signaled);
  e.reset();
  EXPECT_EQ(e.wait(0ms), WaitResult::timeout);
}

TEST_F(SyncTest, SetBeforeWaitIsKeptAndRepeatedSetsCollapse) {
  Event e = Event::create("ev", false, false, existed, ec);
  Event other = Event::open("ev", ec);
  ASSERT_TRUE(other);
  e.set();
  e.set();
  e.set();
  EXPECT_EQ(other.wait(0ms), WaitResult::signaled);
  EXPECT_EQ(other.wait(50ms), WaitResult::timeout);
}

TEST_F(SyncTest, InitiallySetEventAndTimeout) {
  Event e = Event::create("ev", false, true, existed, ec);
  EXPECT_EQ(e.wait(0ms), WaitResult::signaled);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(e.wait(100ms), WaitResult::timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 90ms);
}

TEST_F(SyncTest, SemaphoreCountsAndRefusesReleaseBeyondMaximum) {
  Semaphore s = Semaphore::create("sem", 1, 2, existed, ec);
  ASSERT_TRUE(s);
  int previous = -1;
  EXPECT_TRUE(s.release(1, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(s.release(1));
  EXPECT_EQ(s.wait(0ms), WaitResult::signaled);
  EXPECT_EQ(s.wait(0ms), WaitResult::signaled);
  EXPECT_EQ(s.wait(20ms), WaitResult::timeout);
  bool e2 = false;
  EXPECT_FALSE(Semaphore::create("bad", 3, 2, e2, ec));
}

TEST_F(SyncTest, SemaphoreExcludesAcrossThreads) {
  Semaphore s = Semaphore::create("mutex", 1, 1, existed, ec);
  int shared = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      std::error_code ec2;
      Semaphore mine = Semaphore::open("mutex", ec2);
      for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(mine.wait(), WaitResult::signaled);
        ++shared;
        ASSERT_TRUE(mine.release());
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared, 20000);
}

TEST_F(SyncTest, OpenMissingFails) {
  EXPECT_FALSE(Event::open("none", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(Semaphore::open("none", ec));
}

// A failed operation says why in errno, for the callers' messages.
TEST_F(SyncTest, FailuresOnAClosedObjectLeaveTheReasonInErrno) {
  Event event;
  Semaphore semaphore;
  errno = 0;
  EXPECT_FALSE(event.set());
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  EXPECT_EQ(event.wait(0ms), WaitResult::failed);
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  EXPECT_EQ(semaphore.wait(0ms), WaitResult::failed);
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  EXPECT_FALSE(semaphore.release());
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
