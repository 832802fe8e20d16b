#include "torva/named_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "torva/entry_swapper.h"
#include "torva/testing.h"

namespace torva {
namespace {

using torva::testing::TempDir;
using torva::testing::writeFile;

class NamedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TORVABASE");
    if (old) saved_ = old;
    ::setenv("TORVABASE", base_.path().c_str(), 1);
    ::mkdir(base_.file("lca").c_str(), 0755);
    writeFile(base_.file("lca/ft.mcs"), "in base");
    writeFile(elsewhere_.file("here.mcs"), "elsewhere");
  }
  void TearDown() override {
    if (saved_.empty()) ::unsetenv("TORVABASE");
    else ::setenv("TORVABASE", saved_.c_str(), 1);
  }
  std::string realBase() const { return std::filesystem::canonical(base_.path()).string(); }
  std::string outside() const { return "outside the base directory " + realBase(); }
  // The name of the other directory as seen from the base.
  std::string fromBase(const std::string& file) const {
    return "../" + std::filesystem::path(elsewhere_.path()).filename().string() + "/" + file;
  }

  TempDir base_;
  TempDir elsewhere_;
  std::string saved_;
};

struct Expected {
  std::string text;    // when read
  std::string reason;  // when refused
};

void expectRead(std::string_view name, NamedBy by, const Expected& expected) {
  NamedFile file = readNamedFile(name, by);
  EXPECT_EQ(file.reason, expected.reason) << name;
  EXPECT_EQ(file.text, expected.text) << name;
}

TEST_F(NamedFiles, AClientsNameIsFoundInsideTheBaseOnly) {
  ASSERT_EQ(::symlink(base_.file("lca/ft.mcs").c_str(), base_.file("inside.lnk").c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere_.file("here.mcs").c_str(), base_.file("outside.lnk").c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere_.path().c_str(), base_.file("away").c_str()), 0);
  // A directory whose name begins with the base's is not inside it.
  const std::string sibling = base_.path() + "-sibling";
  std::filesystem::create_directory(sibling);
  writeFile(sibling + "/f", "sibling");
  const std::string siblingFromBase = "../" + std::filesystem::path(sibling).filename().string() + "/f";
  struct Case {
    std::string name;
    Expected expected;
  };
  const Case cases[] = {
      {"/TORVA/lca/ft.mcs", {"in base", ""}},
      {"/torva/lca/ft.mcs", {"in base", ""}},
      {"lca/ft.mcs", {"in base", ""}},
      {"lca/../lca/ft.mcs", {"in base", ""}},
      {base_.file("lca/ft.mcs"), {"in base", ""}},
      {"inside.lnk", {"in base", ""}},
      {"outside.lnk", {"", outside()}},
      {"away/here.mcs", {"", outside()}},
      {fromBase("here.mcs"), {"", outside()}},
      {"/TORVA/" + fromBase("here.mcs"), {"", outside()}},
      {elsewhere_.file("here.mcs"), {"", outside()}},
      {siblingFromBase, {"", outside()}},
      {"/etc/passwd", {"", outside()}},
      {"/dev/zero", {"", outside()}},
      {"/lca/ft.mcs", {"", "No such file or directory"}},
      {"lca/missing.mcs", {"", "No such file or directory"}},
  };
  for (const Case& c : cases) expectRead(c.name, NamedBy::client, c.expected);
  std::filesystem::remove_all(sibling);
}

// The operator's command line is not held to the base directory; the rest
// holds for every name.
TEST_F(NamedFiles, OnlyRegularFilesOfBoundedSizeAreRead) {
  ASSERT_EQ(::mkfifo(base_.file("fifo").c_str(), 0600), 0);
  for (NamedBy by : {NamedBy::client, NamedBy::operatorGiven}) {
    SCOPED_TRACE(by == NamedBy::client ? "client" : "operator");
    expectRead(base_.file("fifo"), by, {"", "not a regular file"});
    expectRead(base_.file("lca"), by, {"", "a directory, not a regular file"});
    expectRead("", by, {"", "no file name given"});
    expectRead(std::string_view("lca/ft.mcs\0x", 12), by, {"", "a NUL byte in the name"});
  }
  expectRead("/dev/zero", NamedBy::operatorGiven, {"", "not a regular file"});
  expectRead(elsewhere_.file("here.mcs"), NamedBy::operatorGiven, {"elsewhere", ""});

  EXPECT_EQ(readNamedFile("lca/ft.mcs", NamedBy::client, 7).text, "in base");
  NamedFile large = readNamedFile("lca/ft.mcs", NamedBy::client, 6);
  EXPECT_EQ(large.reason, "larger than 6 bytes");
  EXPECT_EQ(fileFailure("lca/ft.mcs", large), "lca/ft.mcs (larger than 6 bytes)");
}

// A name checked and then opened again follows whatever a link swapped in
// meanwhile says: the file opened must be the file judged. One thread swaps
// an entry on the name's way (the file itself, or a folder it lies in) with
// a link leading out of the base, atomically, so the name always leads
// somewhere; no read may return the outside file, and the reads that find
// the file inside the base return it.
TEST_F(NamedFiles, ALinkSwappedInWhileTheNameIsFoundNeverLeadsOutOfTheBase) {
  writeFile(elsewhere_.file("ft.mcs"), "elsewhere");
  std::filesystem::copy(base_.file("lca"), base_.file("dir"));
  struct Swap {
    const char* name;     // what the client asks for
    const char* swapped;  // the entry on its way that is swapped
    std::string outside;  // the link's target
  };
  const Swap swaps[] = {
      {"lca/ft.mcs", "lca/ft.mcs", elsewhere_.file("ft.mcs")},
      {"dir/ft.mcs", "dir", elsewhere_.path()},
  };
  for (const Swap& s : swaps) {
    SCOPED_TRACE(s.swapped);
    const std::string entry = base_.file(s.swapped), link = entry + ".link";
    ASSERT_EQ(::symlink(s.outside.c_str(), link.c_str()), 0);
    torva::testing::EntrySwapper swapper(link, entry);
    std::size_t inside = 0;
    for (int i = 0; i < 20000; ++i) {
      NamedFile file = readNamedFile(s.name, NamedBy::client);
      if (file) {
        ASSERT_EQ(file.text, "in base") << "read " << i;
        ++inside;
      } else {
        ASSERT_EQ(file.reason, outside()) << "read " << i;
      }
    }
    EXPECT_GT(inside, 0u) << "no read returned the file inside the base";
  }
}

TEST_F(NamedFiles, WithoutItsBaseDirectoryAClientReadsNothing) {
  const std::string missing = base_.file("missing");
  ::setenv("TORVABASE", missing.c_str(), 1);
  expectRead("lca/ft.mcs", NamedBy::client,
             {"", "base directory " + missing + ": No such file or directory"});
}

}  // namespace
}  // namespace torva
