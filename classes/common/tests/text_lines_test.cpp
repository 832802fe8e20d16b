#include "torva/classes/text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "torva/classes/file_path.h"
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

// A stream that hands out its text and then fails, as a file on a failing
// disc does part-way through.
struct FailingSource {
  std::string text;
  std::size_t at = 0;
};

ssize_t readThenFail(void* cookie, char* buffer, std::size_t size) {
  auto* source = static_cast<FailingSource*>(cookie);
  if (source->at == source->text.size()) {
    errno = EIO;
    return -1;
  }
  std::size_t n = std::min(size, source->text.size() - source->at);
  std::memcpy(buffer, source->text.data() + source->at, n);
  source->at += n;
  return static_cast<ssize_t>(n);
}

TEST(TextLines, ALineCutShortByAReadErrorIsNeverHandedOut) {
  for (const char* text : {"ab\ncd", "ab\n"}) {
    FailingSource source{text};
    FilePointer file(fopencookie(&source, "r", {readThenFail, nullptr, nullptr, nullptr}));
    ASSERT_TRUE(file);
    TextLines reader(file.get(), 10);
    ASSERT_TRUE(reader.next()) << text;
    EXPECT_EQ(reader.text(), "ab");
    EXPECT_FALSE(reader.next()) << text << ": got \"" << reader.text() << "\"";
    EXPECT_TRUE(reader.failed()) << text;
  }
}

}  // namespace
}  // namespace torva::classes
