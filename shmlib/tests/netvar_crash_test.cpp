// NetVar clients killed at any moment of their requests: whoever comes next
// is still served.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "shmlib.h"
#include "torva/testing.h"

namespace {

using namespace std::chrono_literals;
using torva::testing::Broker;
using torva::testing::ScopedNamespace;

// One round's victim: says on ready that it starts, has the broker create a
// few NetVars of its own, then takes turns with the round's other victims at
// a NetVar they share, until it is killed.
pid_t startVictim(const std::string& round, int victim, int ready) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  char byte = 1;
  if (write(ready, &byte, 1) != 1) _exit(2);
  std::string shared = round + ".shared";
  for (int i = 0; i < 3; ++i) {
    std::string own = round + "." + std::to_string(victim) + "." + std::to_string(i);
    assignNetInt(own.c_str(), 0, 1, i);
    assignNetInt(shared.c_str(), victim, 1, i);
  }
  for (int i = 0; i < 500; ++i) assignNetInt(shared.c_str(), victim, 1, i);
  _exit(0);
}

// A newcomer's whole errand: a NetVar of its own, written and read back.
bool runErrand(const std::string& name) {
  int32_t value = 0;
  return assignNetInt(name.c_str(), 3, 1, 77) == 0 && readNetInt(name.c_str(), 3, 1, &value) == 0 &&
         value == 77;
}

// Reads n bytes from the non-blocking fd within a few seconds.
bool readBytes(int fd, int n) {
  return torva::testing::waitUntil(
      [&] {
        char byte;
        while (n > 0 && read(fd, &byte, 1) == 1) --n;
        return n == 0;
      },
      5s, 50us);
}

// Clients die while they wait for their turn at the broker, while they hold
// it, between request and reply, and while they wait for, hold or give back a
// NetVar. The broker must neither hang nor lose its count: the next client
// is served within seconds, and a broker asked to stop stops. (Each
// namespace's broker keeps what it made until it stops, so it is renewed
// before it holds too many objects.)
TEST(NetVarBroker, ClientsKilledMidRequestNeverWedgeTheBroker) {
  constexpr int kNamespaces = 10;
  constexpr int kRounds = 20;  // per namespace
  constexpr int kVictims = 4;
  std::random_device seeder;
  unsigned seed = seeder();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::uniform_int_distribution<int> killAfterMicroseconds(0, 1000);
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_NONBLOCK | O_CLOEXEC), 0);

  for (int n = 0; n < kNamespaces; ++n) {
    ScopedNamespace ns;
    Broker broker;
    // The children inherit the symbols this resolves, so they spend their
    // short lives on requests.
    ASSERT_TRUE(runErrand("warm-up"));
    for (int r = 0; r < kRounds; ++r) {
      SCOPED_TRACE("namespace " + std::to_string(n) + " round " + std::to_string(r));
      std::string round = "r" + std::to_string(r);
      std::vector<pid_t> victims;
      for (int v = 0; v < kVictims; ++v) victims.push_back(startVictim(round, v, ready[1]));
      bool started = readBytes(ready[0], kVictims);
      for (pid_t pid : victims) {
        std::this_thread::sleep_for(std::chrono::microseconds(killAfterMicroseconds(random)));
        kill(pid, SIGKILL);
      }
      // Reaped at once, a killed victim no longer counts as a living process.
      for (pid_t pid : victims) waitpid(pid, nullptr, 0);
      ASSERT_TRUE(started);

      pid_t newcomer = fork();
      if (newcomer == 0) _exit(runErrand(round + ".newcomer") ? 0 : 1);
      ASSERT_EQ(torva::testing::waitForChild(newcomer, 5s), 0) << "-1: the newcomer was not served";
    }
    EXPECT_EQ(broker.process().stop(3s), 0) << "the broker did not stop when asked";
  }
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
