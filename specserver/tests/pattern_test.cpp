// The pattern match of name listings.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sas_names.h"

namespace {

struct Case {
  const char* pattern;
  const char* name;
  bool matches;
};

const Case kCases[] = {
    {"cM62.adc[1-4]", "cM62.adc1", true},
    {"cM62.adc[1-4]", "cM62.adc4", true},
    {"cM62.adc[1-4]", "cM62.adc5", false},
    {"s[8-12]x", "s8x", true},
    {"s[8-12]x", "s10x", true},
    {"s[8-12]x", "s12x", true},
    {"s[8-12]x", "s13x", false},
    {"s[8-12]x", "s08x", false},  // numbers match by their decimal text
    {"[ab,cd]*", "abz", true},
    {"[ab,cd]*", "cd", true},
    {"[ab,cd]*", "ac", false},
    {"a[]b", "ab", true},
    {"a*", "a", true},
    {"*b", "b", true},
    {"*b", "xb", true},
    {"*b", "xbc", false},
    {"*", "", true},
    {"**", "", true},
    {"", "", true},
    {"a", "", false},
    {"?", "", false},
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    {"A*", "abc", false},  // case counts
    {"a[b-d]e", "ace", true},
    {"a[d-b]e", "ace", false},  // an empty range
    {"a[b", "ab", false},       // a set that never closes
    {"[a,b][c,d]", "bd", true},
    {"x[1-3,7]y", "x7y", true},
    {"x[02468]", "x2", false},  // a set's items are texts, not characters
    {"x[02468]", "x02468", true},
    {"x[1-3,7]y", "x5y", false},
    {"x[a-b-c]y", "xay", false},  // neither a character nor a number range
    {"x[)-+]y", "x+y", true},     // a range holding "*" keeps its meaning
    {"x[)-+]", "xabc", true},
    {"*.adc*", "cM62.adc12", true},
    {"*[0-9]", "spec", false},
    {"*[0-9]", "spec9", true},
    {"run[1-100]/*", "run42/a", true},
};

TEST(PatternMatch, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"");
    EXPECT_EQ(sasPatternMatch(c.pattern, c.name), c.matches ? 0 : -1);
  }
}

TEST(PatternMatch, HostilePatternsStayFast) {
  // Stars that backtrack over a long name, and number ranges of billions,
  // must not take time by the size of the search they describe.
  std::string name(200, 'a');
  std::string stars;
  for (int i = 0; i < 12; ++i) stars += "*a";
  stars += "*b";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sasPatternMatch(stars, name), -1);
  EXPECT_EQ(sasPatternMatch("x[0-2000000000]y", "x1999999999y"), 0);
  EXPECT_EQ(sasPatternMatch("x[0-2000000000]y", "x2000000001y"), -1);
  EXPECT_EQ(sasPatternMatch("*[0-2000000000,a]*[0-2000000000,b]*[1-9,c]" + std::string(20, '*') + "z",
                            std::string(150, '1') + "y"),
            -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
