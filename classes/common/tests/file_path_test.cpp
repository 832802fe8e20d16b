/*
 * Checks how file names resolve against the directory named by TORVABASE, and what a failed open
 * reports. Each test runs with the variable pointing at a temporary directory that holds
 * lca/ft.mcs, and the earlier value is put back afterwards.
 */
#include "torva/classes/file_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "torva/testing.h"

namespace torva::classes {
namespace {

using torva::testing::TempDir;
using torva::testing::writeFile;

class FilePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TORVABASE");
    // Copied at once, because the setenv below may invalidate the pointer getenv returned.
    if (old) saved_ = old;
    ::setenv("TORVABASE", base_.path().c_str(), 1);
    ::mkdir(base_.file("lca").c_str(), 0755);
    writeFile(base_.file("lca/ft.mcs"), ":00000001FF\n");
  }
  void TearDown() override {
    if (saved_.empty()) ::unsetenv("TORVABASE");
    else ::setenv("TORVABASE", saved_.c_str(), 1);
  }
  TempDir base_;
  // Lies outside the base, so a file here is found only by its full path.
  TempDir elsewhere_;
  std::string saved_;
};

TEST_F(FilePaths, NamesOfTheOriginalInstallationAreFoundUnderTheBase) {
  writeFile(elsewhere_.file("here.mcs"), "x");
  const std::string inBase = base_.file("lca/ft.mcs");
  struct Case {
    std::string name;
    std::string path;
  };
  const Case cases[] = {
      {"/TORVA/lca/ft.mcs", inBase},
      {"/torva/lca/ft.mcs", inBase},
      {"lca/ft.mcs", inBase},
      {"/lca/ft.mcs", inBase},
      // A name that exists as given is taken as it is.
      {elsewhere_.file("here.mcs"), elsewhere_.file("here.mcs")},
      {inBase, inBase},
      // Found nowhere: the name as written, for the error message.
      {"/TORVA/lca/missing.mcs", "/TORVA/lca/missing.mcs"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveFilePath(c.name), c.path) << c.name;
}

TEST_F(FilePaths, AFileThatCannotBeOpenedIsNamed) {
  // Cleared so that an error left by an earlier call cannot pass for the one expected below.
  errno = 0;
  EXPECT_FALSE(openTextFile("/TORVA/lca/missing.mcs"));
  EXPECT_EQ(openFailure("/TORVA/lca/missing.mcs"),
            "/TORVA/lca/missing.mcs (No such file or directory)");
  EXPECT_FALSE(openTextFile(""));
  // Opens although the name is written with /TORVA, because openTextFile also finds names under
  // the base.
  EXPECT_TRUE(openTextFile("/TORVA/lca/ft.mcs"));
}

}  // namespace
}  // namespace torva::classes
