#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "torva/broker_protocol.h"
#include "torva/shared_memory.h"
#include "torva/sync.h"
#include "torva/testing.h"

namespace {

using namespace std::chrono_literals;
using torva::WaitResult;

// A client that took its turn at the broker keeps it for as long as it
// lives, stopped or not, and however long it has not asked: the next client
// would write over its request. Once it has ended, the broker gives the
// turn back by itself.
TEST(ObjectBroker, KeepsALivingClientsTurnAndGivesBackAnEndedOnes) {
  torva::testing::ScopedNamespace ns;
  torva::testing::Broker broker;
  std::error_code ec;
  torva::Semaphore semaphore = torva::Semaphore::open(torva::broker::kRequestSemaphore, ec);
  ASSERT_TRUE(semaphore) << ec.message();

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t client = fork();
  if (client == 0) {
    char taken = semaphore.wait(1min) == WaitResult::signaled;
    if (write(ready[1], &taken, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(ready[1]);
  char taken = 0;
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  close(ready[0]);
  ASSERT_EQ(taken, 1);
  kill(client, SIGSTOP);

  std::this_thread::sleep_for(3s);
  EXPECT_EQ(semaphore.lastTaker(), client) << "taken from a living client";
  EXPECT_EQ(semaphore.wait(0ms), WaitResult::timeout) << "taken from a living client";

  kill(client, SIGKILL);
  torva::testing::waitForChild(client);
  EXPECT_TRUE(torva::testing::waitUntil([&] { return semaphore.lastTaker() == 0; }, 1min))
      << "still held for the ended client";
}

// A namespace cleared while its programs still run (a test's cleanup once
// did so) stays clear: the broker that lets go of its objects afterwards,
// while another process still holds one, makes no lock file there again (a
// lone one was left behind), and neither does a hold copied there.
TEST(ObjectBroker, LettingGoAfterItsNamespaceWasClearedLeavesNothing) {
  torva::testing::ScopedNamespace ns;
  torva::testing::Broker broker;
  std::error_code ec;
  torva::SharedMemory held = torva::SharedMemory::open(torva::broker::kRequestMemory, ec);
  ASSERT_TRUE(held) << ec.message();
  for (const std::string& entry : ns.objects()) std::filesystem::remove("/dev/shm/" + entry);

  EXPECT_EQ(broker.process().stop(), 0) << broker.process().err();
  EXPECT_EQ(ns.objects(), std::vector<std::string>{}) << "after the broker's stop";
  void* view = held.map(ec);
  ASSERT_NE(view, nullptr) << ec.message();
  EXPECT_EQ(ns.objects(), std::vector<std::string>{}) << "after a view was made";
  EXPECT_TRUE(torva::unmapView(view, ec)) << ec.message();
  held.close();
  EXPECT_EQ(ns.objects(), std::vector<std::string>{}) << "after the last hold";
}

}  // namespace
