// "Only one copy may run": the guard a program holds, and what is left of it
// when the program ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "torva/process.h"
#include "torva/testing.h"

namespace {

using torva::InstanceGuard;

class InstanceGuardTest : public ::testing::Test {
 protected:
  torva::testing::ScopedNamespace ns;
};

TEST_F(InstanceGuardTest, ASecondHolderIsToldAndTheGuardGoesWithItsHolder) {
  bool running = true;
  std::error_code ec;
  {
    InstanceGuard guard = InstanceGuard::acquire("server", running, ec);
    ASSERT_TRUE(guard.valid()) << ec.message();
    EXPECT_FALSE(running);
    EXPECT_TRUE(InstanceGuard::isHeld("server"));
    InstanceGuard second = InstanceGuard::acquire("server", running, ec);
    EXPECT_TRUE(running);
    EXPECT_FALSE(second.valid());
  }
  EXPECT_FALSE(InstanceGuard::isHeld("server"));
  EXPECT_TRUE(ns.objects().empty());
}

// A fatal start-up failure ends the program through exit(), past the
// destructor of the guard held in main.
TEST_F(InstanceGuardTest, AProgramEndingThroughExitLeavesNoGuard) {
  pid_t child = fork();
  if (child == 0) {
    bool running = false;
    std::error_code ec;
    InstanceGuard guard = InstanceGuard::acquire("fatal", running, ec);
    std::exit(guard.valid() ? 3 : 4);
  }
  EXPECT_EQ(torva::testing::waitForChild(child), 3);
  // Looked at before anything opens the name: an open removes a dead object.
  EXPECT_TRUE(ns.objects().empty());
}

TEST_F(InstanceGuardTest, AForkedChildEndingThroughExitKeepsItsParentsGuard) {
  bool running = false;
  std::error_code ec;
  InstanceGuard guard = InstanceGuard::acquire("parent", running, ec);
  ASSERT_TRUE(guard.valid());
  pid_t child = fork();
  if (child == 0) std::exit(0);
  EXPECT_EQ(torva::testing::waitForChild(child), 0);
  EXPECT_TRUE(InstanceGuard::isHeld("parent"));
  InstanceGuard second = InstanceGuard::acquire("parent", running, ec);
  EXPECT_TRUE(running);
}

}  // namespace
