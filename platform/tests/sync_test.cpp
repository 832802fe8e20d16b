#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "torva/names.h"
#include "torva/sync.h"
#include "torva/testing.h"

namespace {

using namespace std::chrono_literals;
using torva::Event;
using torva::Semaphore;
using torva::Timeout;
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

// Runs body in a child process; its exit code (0 when body answered true),
// or -1 when it did not end within a few seconds.
int inChild(const std::function<bool()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body() ? 0 : 1);
  return torva::testing::waitForChild(pid, 5s);
}

// One wait on the named object, opened by the caller.
template <class Object>
WaitResult waitOnce(const char* name, Timeout timeout) {
  std::error_code ec;
  return Object::open(name, ec).wait(timeout);
}

// Waits on the named object again and again, each time for timeout.
template <class Object>
[[noreturn]] void waitForEver(const char* name, std::chrono::milliseconds timeout) {
  std::error_code ec;
  Object object = Object::open(name, ec);
  for (;;) object.wait(timeout);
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

// Of a semaphore used as a lock, the holder is known, so that one that died
// can be told.
TEST_F(SyncTest, SemaphoreNamesItsLastTakerUntilARelease) {
  Semaphore s = Semaphore::create("lock", 1, 1, existed, ec);
  ASSERT_TRUE(s);
  EXPECT_EQ(s.lastTaker(), 0);
  pid_t taker = fork();
  if (taker == 0) _exit(waitOnce<Semaphore>("lock", 0ms) == WaitResult::signaled ? 0 : 1);
  ASSERT_EQ(torva::testing::waitForChild(taker), 0);
  EXPECT_EQ(s.lastTaker(), taker);
  ASSERT_TRUE(s.release());
  EXPECT_EQ(s.lastTaker(), 0);
  EXPECT_EQ(Semaphore().lastTaker(), 0);
}

// Takes the lock "lock" in a child that then ends as told; answers its pid
// once it holds the lock.
pid_t holdInChild(bool staysAlive) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t holder = fork();
  if (holder == 0) {
    char held = waitOnce<Semaphore>("lock", 0ms) == WaitResult::signaled;
    (void)!write(ready[1], &held, 1);
    if (!staysAlive) _exit(0);
    for (;;) pause();
  }
  char held = 0;
  bool told = read(ready[0], &held, 1) == 1 && held;
  close(ready[0]);
  close(ready[1]);
  return told ? holder : -1;
}

// A lock whose holder ended without a release, in any of the ways a crash
// ends it, is taken over by the next waiter, which logs it with the lock
// and the dead process. The dead holder's turn can no longer be given back
// on its behalf (as the broker gives back a client's), since it is the new
// holder's now.
TEST_F(SyncTest, ALockWhoseHolderEndedIsTakenOverAndLogged) {
  torva::testing::TempDir dir;
  const std::string log = dir.file("messages");
  setenv("TORVA_MSGLOG", log.c_str(), 1);
  struct Case {
    const char* how;
    bool stopped;  // inside its hold, then killed
    bool reaped;   // else a zombie, not yet waited for by its parent
  } cases[] = {{"exited and reaped", false, true}, {"exited, not yet reaped", false, false},
               {"killed while stopped", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Semaphore lock = Semaphore::create("lock", 1, 1, existed, ec);
    ASSERT_TRUE(lock) << ec.message();
    pid_t holder = holdInChild(c.stopped);
    ASSERT_GT(holder, 0);
    if (c.stopped) {
      kill(holder, SIGSTOP);
      kill(holder, SIGKILL);
    }
    if (c.reaped) waitpid(holder, nullptr, 0);
    EXPECT_EQ(lock.wait(10s), WaitResult::signaled);
    EXPECT_EQ(lock.lastTaker(), getpid());
    EXPECT_FALSE(lock.releaseFor(holder));
    EXPECT_EQ(errno, EPERM);
    EXPECT_TRUE(lock.releaseFor(getpid()));
    if (!c.reaped) waitpid(holder, nullptr, 0);
    EXPECT_NE(torva::testing::readFile(log).find("lock " + ns.name() + ".s.lock was held by process " +
                                                 std::to_string(holder) +
                                                 ", which ended without releasing it; process " +
                                                 std::to_string(getpid()) + " took it over\n"),
              std::string::npos)
        << torva::testing::readFile(log);
  }
  unsetenv("TORVA_MSGLOG");
}

// A living holder keeps its lock however long it holds it, stopped or not
// (past two of the waiter's looks at it); but a pid that the system has
// since given to another process is not the holder. That reuse is staged
// by rewriting the start time kept with the holder's pid in the record.
TEST_F(SyncTest, ALockIsTakenFromNoLivingHolderButFromAReusedPid) {
  Semaphore lock = Semaphore::create("lock", 1, 1, existed, ec);
  ASSERT_TRUE(lock) << ec.message();
  pid_t holder = holdInChild(true);
  ASSERT_GT(holder, 0);
  kill(holder, SIGSTOP);
  EXPECT_EQ(lock.wait(2500ms), WaitResult::timeout);
  EXPECT_EQ(lock.lastTaker(), holder);
  EXPECT_FALSE(lock.lastTakerEnded());

  int fd = open(("/dev/shm" + torva::objectPath(torva::ObjectKind::semaphore, "lock", ec)).c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  void* record = mmap(nullptr, 8, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  ASSERT_NE(record, MAP_FAILED);
  // The high half of the record's first word: the pid in 22 bits, a tag of
  // its start time (1-1023) above.
  std::atomic_ref<std::uint64_t> state(*static_cast<std::uint64_t*>(record));
  std::uint64_t taken = state.load();
  std::uint64_t tag = taken >> 54;
  state.store((taken & ~(std::uint64_t{1023} << 54)) | (tag % 1023 + 1) << 54);
  munmap(record, 8);
  EXPECT_TRUE(lock.lastTakerEnded());
  EXPECT_EQ(lock.wait(10s), WaitResult::signaled);
  EXPECT_EQ(lock.lastTaker(), getpid());
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

// A waiter whose sleep a signal handler breaks more often than it looks at
// the holder (a timer every 100 ms here) still takes over from a dead one.
TEST_F(SyncTest, SignalsToTheWaiterDoNotPutOffItsLookAtTheHolder) {
  Semaphore lock = Semaphore::create("lock", 1, 1, existed, ec);
  ASSERT_TRUE(lock) << ec.message();
  pid_t holder = holdInChild(false);
  ASSERT_GT(holder, 0);
  waitpid(holder, nullptr, 0);
  pid_t waiter = fork();
  if (waiter == 0) {
    setenv("TORVA_MSGLOG", "/dev/null", 1);
    struct sigaction onTick {};
    onTick.sa_handler = [](int) {};
    onTick.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &onTick, nullptr);
    itimerval every100ms{{0, 100000}, {0, 100000}};
    setitimer(ITIMER_REAL, &every100ms, nullptr);
    _exit(waitOnce<Semaphore>("lock", std::nullopt) == WaitResult::signaled ? 0 : 1);
  }
  EXPECT_EQ(torva::testing::waitForChild(waiter, 60s), 0) << "-1: the waiter never looked at the holder";
}

TEST_F(SyncTest, SemaphoreExcludesAcrossThreads) {
  Semaphore s = Semaphore::create("mutex", 1, 1, existed, ec);
  // Counted in two steps, so that two holders at once would lose counts;
  // atomic, since each thread's own mapping of the record is a lock that
  // ThreadSanitizer cannot tell is the same.
  std::atomic<int> shared{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      std::error_code ec2;
      Semaphore mine = Semaphore::open("mutex", ec2);
      for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(mine.wait(), WaitResult::signaled);
        shared.store(shared.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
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

// Waiters killed anywhere in their waits (asleep, timing out, waking) leave
// the object whole: the set or release that follows neither blocks nor is
// lost, and the object counts as before.
TEST_F(SyncTest, WaitersKilledInTheirWaitsLeaveTheObjectWorking) {
  Event autoReset = Event::create("auto", false, false, existed, ec);
  Event manualReset = Event::create("manual", true, false, existed, ec);
  Semaphore semaphore = Semaphore::create("semaphore", 0, 1, existed, ec);
  ASSERT_TRUE(autoReset && manualReset && semaphore);
  struct Case {
    const char* name;
    WaitResult (*waitOnce)(const char*, Timeout);
    void (*waitForEver)(const char*, std::chrono::milliseconds);
    std::function<bool()> signal;
    WaitResult afterwards;  // a look once the survivor has been released
  } cases[] = {
      {"auto", waitOnce<Event>, waitForEver<Event>, [&] { return autoReset.set(); }, WaitResult::timeout},
      {"manual", waitOnce<Event>, waitForEver<Event>, [&] { return manualReset.set(); },
       WaitResult::signaled},
      {"semaphore", waitOnce<Semaphore>, waitForEver<Semaphore>, [&] { return semaphore.release(); },
       WaitResult::timeout},
  };
  std::random_device seeder;
  unsigned seed = seeder();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::uniform_int_distribution<int> microseconds(0, 2000);

  for (const Case& c : cases) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
      std::vector<pid_t> victims;
      for (int v = 0; v < 3; ++v) {
        auto timeout = std::chrono::milliseconds(microseconds(random) / 1000);
        pid_t pid = fork();
        if (pid == 0) c.waitForEver(c.name, timeout);
        victims.push_back(pid);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(microseconds(random)));
      for (pid_t pid : victims) kill(pid, SIGKILL);
      for (pid_t pid : victims) waitpid(pid, nullptr, 0);

      pid_t survivor = fork();
      if (survivor == 0) _exit(c.waitOnce(c.name, 5s) == WaitResult::signaled ? 0 : 1);
      int signalled = inChild(c.signal);
      int released = torva::testing::waitForChild(survivor, 5s);
      ASSERT_EQ(signalled, 0) << "-1: the signal blocked";
      ASSERT_EQ(released, 0) << "the survivor was not released";
      ASSERT_EQ(c.waitOnce(c.name, 0ms), c.afterwards);
      manualReset.reset();
    }
  }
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
