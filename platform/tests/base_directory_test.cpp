/*
 * Checks how the base directory follows TORVABASE: a relative value is joined to the directory
 * current at the anchoring call, an absolute one is kept, and an empty one gives the default.
 */
#include "torva/base_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "torva/testing.h"

namespace {

TEST(BaseDirectory, ARelativeBaseIsAnchoredWhereTheProgramStarted) {
  torva::testing::TempDir dir;
  const std::filesystem::path started = std::filesystem::current_path();
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  ::setenv("TORVABASE", "base", 1);
  torva::anchorBaseDirectory();
  // The program then changes into its base: the name must still mean the same place.
  EXPECT_EQ(torva::baseDirectory(), (std::filesystem::path(dir.path()) / "base").string());
  ::setenv("TORVABASE", "/already/absolute", 1);
  torva::anchorBaseDirectory();
  EXPECT_EQ(torva::baseDirectory(), "/already/absolute");
  ::setenv("TORVABASE", "", 1);
  EXPECT_EQ(torva::baseDirectory(), "/var/lib/torva");
  ::unsetenv("TORVABASE");
  // The working directory belongs to the whole process, so later tests need it put back.
  ASSERT_EQ(::chdir(started.c_str()), 0);
}

}  // namespace
