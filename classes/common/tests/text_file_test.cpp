#include "torva/classes/text_file.h"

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

struct Line {
  std::string text;
  int number;
  bool tooLong;
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Line& l) {
  return out << l.number << ":\"" << l.text << "\"" << (l.tooLong ? " too long" : "");
}

std::vector<Line> linesOf(const std::string& contents, std::size_t longest) {
  TempDir dir;
  writeFile(dir.file("f.txt"), contents);
  FilePointer file = openTextFile(dir.file("f.txt"));
  EXPECT_TRUE(file);
  std::vector<Line> lines;
  TextLines reader(file.get(), longest);
  while (reader.next()) lines.push_back({std::string(reader.text()), reader.number(), reader.tooLong()});
  return lines;
}

TEST(TextLines, LineEndsAndBounds) {
  struct Case {
    const char* contents;
    std::vector<Line> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"ab\ncd\n", {{"ab", 1, false}, {"cd", 2, false}}},
      {"ab\r\ncd\r\n", {{"ab", 1, false}, {"cd", 2, false}}},
      // The last line counts once, with or without its line end.
      {"ab\ncd", {{"ab", 1, false}, {"cd", 2, false}}},
      {"ab\r\ncd\r", {{"ab", 1, false}, {"cd", 2, false}}},
      {"\n\n", {{"", 1, false}, {"", 2, false}}},
      // Exactly the limit, with either line end, is whole.
      {"abcd\r\nabcd\n", {{"abcd", 1, false}, {"abcd", 2, false}}},
      // One past it is too long, also when the extra character is a CR
      // that is not part of the line end.
      {"abcde\nx\n", {{"abcd", 1, true}, {"x", 2, false}}},
      {"abcd\rx\n", {{"abcd", 1, true}}},
      {"abcdefghijklmnop", {{"abcd", 1, true}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(linesOf(c.contents, 4), c.lines) << "contents \"" << c.contents << "\"";
}

TEST(TextLines, AReadErrorIsTold) {
  TempDir dir;
  FilePointer file = openTextFile(dir.path());  // a directory opens but cannot be read
  ASSERT_TRUE(file);
  TextLines reader(file.get(), 10);
  EXPECT_FALSE(reader.next());
  EXPECT_TRUE(reader.failed());
}

class FilePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TORVABASE");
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
  errno = 0;
  EXPECT_FALSE(openTextFile("/TORVA/lca/missing.mcs"));
  EXPECT_EQ(openFailure("/TORVA/lca/missing.mcs"),
            "/TORVA/lca/missing.mcs (No such file or directory)");
  EXPECT_FALSE(openTextFile(""));
  EXPECT_TRUE(openTextFile("/TORVA/lca/ft.mcs"));
}

}  // namespace
}  // namespace torva::classes
