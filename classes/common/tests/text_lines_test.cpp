#include "torva/classes/text_lines.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace torva::classes {
namespace {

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
  std::vector<Line> lines;
  TextLines reader(contents, longest);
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

}  // namespace
}  // namespace torva::classes
