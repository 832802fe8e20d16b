#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "torva/broker_protocol.h"
#include "torva/broker_turn.h"
#include "torva/shared_memory.h"
#include "torva/sync.h"
#include "torva/testing.h"

namespace {

using namespace std::chrono_literals;
using torva::WaitResult;

// How many reads the main thread of the process has made. The broker reads
// one file once each time it looks whether the holder of its turn has
// ended (/proc/<holder>/stat), and nothing else while it waits for requests.
long long readsOf(pid_t pid) {
  const std::string io = torva::testing::readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/io");
  const std::size_t at = io.find("syscr: ");
  return at == std::string::npos ? -1 : std::atoll(io.c_str() + at + 7);
}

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

  torva::testing::TurnHolder holder;
  const pid_t client = holder.pid();
  ASSERT_GT(client, 0) << "no client took the turn";
  kill(client, SIGSTOP);

  // The broker has looked at the stopped client kLooks times, once in each
  // idle turn of 200 ms, and found it living: 3 s by the broker's own clock,
  // however slowly a loaded machine lets it run.
  constexpr long long kLooks = 15;
  const long long before = readsOf(broker.process().pid());
  ASSERT_GE(before, 0);
  EXPECT_TRUE(torva::testing::waitUntil([&] { return readsOf(broker.process().pid()) >= before + kLooks; }, 1min))
      << "the broker never looked at the client's turn";
  EXPECT_EQ(semaphore.lastTaker(), client) << "taken from a living client";
  EXPECT_EQ(semaphore.wait(0ms), WaitResult::timeout) << "taken from a living client";

  holder.end();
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
