// NetVars shared between processes: exclusion, first use, a missing broker.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "shmlib.h"
#include "torva/broker_protocol.h"
#include "torva/process.h"
#include "torva/shared_memory.h"
#include "torva/sync.h"
#include "torva/testing.h"

namespace {

using torva::testing::Broker;
using torva::testing::ScopedNamespace;

int waitChild(pid_t pid) { return torva::testing::waitForChild(pid, std::chrono::minutes(1)); }

// Everything until the last writer closes the pipe; closes it.
std::string readToEnd(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return out;
}

// Starts body in a child with its standard output in a pipe, whose reading
// end is left in output.
template <typename Body>
pid_t startChild(Body body, int& output) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 1);
    close(p[0]);
    body();
    fflush(stdout);
    _exit(0);
  }
  close(p[1]);
  output = p[0];
  return pid;
}

// Runs body in a child; returns (exit code, output).
template <typename Body>
std::pair<int, std::string> inChild(Body body) {
  int output = -1;
  pid_t pid = startChild(body, output);
  std::string out = readToEnd(output);
  return {waitChild(pid), out};
}

TEST(NetVarBroker, WithoutBrokerTheFirstCallEndsTheProcess) {
  ScopedNamespace ns;
  auto [rc, out] = inChild([] { readNetInt("anything", 0, 1, nullptr); });
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(out.rfind("NetVar: ", 0), 0u) << out;
}

TEST(NetVarBroker, AfterBrokerIsKilledTheFirstCallEndsTheProcess) {
  ScopedNamespace ns;
  {
    Broker broker;
    ASSERT_EQ(assignNetInt("before", 0, 1, 1), 0);
    broker.process().signal(SIGKILL);
    broker.process().wait();
  }
  auto [rc, out] = inChild([] { assignNetInt("after", 0, 1, 2); });
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(out.rfind("NetVar: ", 0), 0u) << out;
  ns.clearObjectsOfKilledProcesses();  // the broker's, killed above
}

// One writer assigns all 504 slots at once, one reader checks they are equal;
// each process holds two NetVars mapped, so a claim through the wrong
// NetVar's semaphore would show torn reads.
TEST(NetVarBroker, RangeOperationsAreExclusiveWithTwoVariablesMapped) {
  ScopedNamespace ns;
  Broker broker;
  constexpr int kRounds = 3000;
  pid_t writer = fork();
  if (writer == 0) {
    void* first = getNetVarMem("stress");
    void* second = getNetVarMem("other");
    for (int i = 1; i <= kRounds; ++i) {
      if (assignNetIntMem(first, 0, 504, i) != 0) _exit(2);
      if (assignNetIntMem(second, 0, 1, i) != 0) _exit(2);
    }
    _exit(0);
  }
  pid_t reader = fork();
  if (reader == 0) {
    void* first = getNetVarMem("stress");
    void* second = getNetVarMem("other");
    std::vector<int32_t> v(504);
    for (int i = 0; i < kRounds; ++i) {
      if (readNetIntMem(first, 0, 504, v.data()) != 0) _exit(2);
      for (int32_t x : v)
        if (x != v[0]) _exit(3);
      int32_t o;
      if (readNetIntMem(second, 0, 1, &o) != 0) _exit(2);
    }
    _exit(0);
  }
  EXPECT_EQ(waitChild(writer), 0);
  EXPECT_EQ(waitChild(reader), 0) << "3 means a torn read";
}

// Several processes use a new NetVar for the first time at once: none may
// zero what another already stored.
TEST(NetVarBroker, ConcurrentFirstUseLosesNoValue) {
  ScopedNamespace ns;
  Broker broker;
  constexpr int kProcesses = 8;
  for (int round = 0; round < 5; ++round) {
    std::string name = "first" + std::to_string(round);
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcesses; ++p) {
      pid_t pid = fork();
      if (pid == 0) _exit(assignNetInt(name.c_str(), p, 1, 100 + p) == 0 ? 0 : 2);
      pids.push_back(pid);
    }
    for (pid_t pid : pids) EXPECT_EQ(waitChild(pid), 0);
    int32_t v[kProcesses];
    ASSERT_EQ(readNetInt(name.c_str(), 0, kProcesses, v), 0);
    for (int p = 0; p < kProcesses; ++p) EXPECT_EQ(v[p], 100 + p) << name << " slot " << p;
  }
}

// A client that dies in its turn at the broker, before it asks or before it
// takes its reply, must neither hang later clients nor hand them its reply:
// its turn is given back, where a living client's would be kept.
TEST(NetVarBroker, AClientDyingInItsTurnNeitherBlocksNorMisleadsOthers) {
  namespace broker = torva::broker;
  for (bool asks : {false, true}) {
    SCOPED_TRACE(asks ? "dies after asking" : "dies before asking");
    ScopedNamespace ns;
    Broker broker;
    pid_t dying = fork();
    if (dying == 0) {
      std::error_code ec;
      torva::Semaphore turn = torva::Semaphore::open(broker::kRequestSemaphore, ec);
      torva::SharedMemory memory = torva::SharedMemory::open(broker::kRequestMemory, ec);
      torva::Event request = torva::Event::open(broker::kRequestEvent, ec);
      auto* record = static_cast<broker::Request*>(memory.map(ec));
      if (!record || !request || turn.wait() != torva::WaitResult::signaled) _exit(2);
      if (asks) {
        *record = {broker::kCreateSemaphore, 0, 1, "NetVarSem_left-behind", getpid(), 0};
        if (!request.set()) _exit(2);
      }
      _exit(0);
    }
    ASSERT_EQ(waitChild(dying), 0);
    // In a child of its own, so that a turn never given back fails the
    // test at the minute instead of holding it up.
    pid_t after = fork();
    if (after == 0) _exit(assignNetInt("after-a-death", 0, 1, 5) == 0 ? 0 : 1);
    EXPECT_EQ(waitChild(after), 0) << "-1: held up behind the dead client";
    int32_t v = 0;
    ASSERT_EQ(readNetInt("after-a-death", 0, 1, &v), 0);
    EXPECT_EQ(v, 5);
  }
}

// A broker that dies while a client waits, for its turn at the request area
// or for the reply, must not leave the client waiting for ever. The test
// stands in for the broker: it holds the request objects, a child holds the
// liveness guard, and nobody ever answers.
TEST(NetVarBroker, AClientWaitingOnADeadBrokerGivesUp) {
  namespace broker = torva::broker;
  struct Case {
    const char* waitingFor;
    int freeTurns;  // the request semaphore's count: 0 keeps the client at its turn
  } cases[] = {{"its turn", 0}, {"the reply", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waitingFor);
    ScopedNamespace ns;
    std::error_code ec;
    bool existed = false;
    auto memory = torva::SharedMemory::create(broker::kRequestMemory, broker::kRequestAreaSize, existed, ec);
    auto semaphore = torva::Semaphore::create(broker::kRequestSemaphore, c.freeTurns, 1, existed, ec);
    auto request = torva::Event::create(broker::kRequestEvent, false, false, existed, ec);
    auto reply = torva::Event::create(broker::kReplyEvent, false, false, existed, ec);
    ASSERT_TRUE(memory && semaphore && request && reply) << ec.message();

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
      bool running = false;
      auto guard = torva::InstanceGuard::acquire(broker::kLivenessGuard, running, ec);
      char byte = guard.valid() ? 1 : 0;
      if (write(ready[1], &byte, 1) != 1) _exit(2);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    ASSERT_EQ(held, 1);

    int output = -1;
    pid_t client = startChild([] { assignNetInt("never-made", 0, 1, 1); }, output);
    // Past the liveness check: it asked, or it mapped the request area to
    // wait for its turn.
    const std::string area = "/dev/shm/" + ns.name() + ".m." + broker::kRequestMemory;
    if (c.freeTurns > 0)
      EXPECT_EQ(request.wait(std::chrono::minutes(1)), torva::WaitResult::signaled);
    else
      EXPECT_TRUE(torva::testing::waitUntil([&] {
        return torva::testing::readFile("/proc/" + std::to_string(client) + "/maps").find(area) != std::string::npos;
      }, std::chrono::minutes(1)));
    kill(holder, SIGKILL);
    waitChild(holder);

    EXPECT_EQ(waitChild(client), 1) << "-1 means it hung";
    std::string out = readToEnd(output);
    EXPECT_NE(out.find("NetVar: the object broker stopped answering\n"), std::string::npos) << out;
    // The killed holder's guard stays until a broker starts.
    ns.clearObjectsOfKilledProcesses();
  }
}

TEST(NetVarBroker, ValuesAreSharedAndOutliveTheirWriter) {
  ScopedNamespace ns;
  Broker broker;
  auto [rc, out] = inChild([] { assignNetString("shared", 5, 1, "from child"); });
  ASSERT_EQ(rc, 0);
  char text[64];
  ASSERT_EQ(readNetString("shared", 5, 1, text), 0);
  EXPECT_STREQ(text, "from child");
}

}  // namespace
