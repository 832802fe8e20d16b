#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "torva/broker_protocol.h"
#include "torva/sync.h"
#include "torva/testing.h"

namespace {

using namespace std::chrono_literals;
using torva::WaitResult;

// The broker gives back a request semaphore whose holder seems to have died
// between taking it and asking. A holder that keeps it for a while must not
// lose it under its hands (the next client would write over its request);
// one that keeps it for good must not block every later client.
TEST(ObjectBroker, GivesBackTheRequestSemaphoreOnlyWhenItStaysTaken) {
  torva::testing::ScopedNamespace ns;
  torva::testing::Broker broker;
  auto serving = std::chrono::steady_clock::now();
  std::error_code ec;
  torva::Semaphore semaphore = torva::Semaphore::open(torva::broker::kRequestSemaphore, ec);
  ASSERT_TRUE(semaphore) << ec.message();

  // Held across the moment two idle seconds after the start.
  std::this_thread::sleep_until(serving + 1000ms);
  ASSERT_EQ(semaphore.wait(1s), WaitResult::signaled);
  std::this_thread::sleep_until(serving + 2500ms);
  EXPECT_EQ(semaphore.wait(0ms), WaitResult::timeout) << "given away while held for 1.5 s";

  // Never given back by its holder: free again within a few idle seconds.
  EXPECT_EQ(semaphore.wait(5s), WaitResult::signaled);
  EXPECT_TRUE(semaphore.release());
}

}  // namespace
