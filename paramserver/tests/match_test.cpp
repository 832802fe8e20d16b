/*
 * Checks ersMatchName against a table of patterns and names. Each MatchCase row becomes one
 * parameterised test, which expects 0 for a match and -1 for none. The rows run from plain
 * wildcards through ranges and sets to patterns that would take a naive matcher very long, so a
 * hanging run is a failure as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "match.h"

namespace {

struct MatchCase {
  std::string pattern;
  std::string name;
  bool matches;
};

// Some rows hold thousands of characters, so 24 of them are enough to recognise a row in the test
// output.
std::string shortened(const std::string& text) { return text.size() > 24 ? text.substr(0, 24) + "..." : text; }

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of MatchCase.
void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << "\"" << shortened(c.pattern) << "\" vs \"" << shortened(c.name) << "\"";
}

class MatchNameTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchNameTest, AnswersAsExpected) {
  const auto& c = GetParam();
  EXPECT_EQ(ersMatchName(c.pattern.c_str(), c.name.c_str()), c.matches ? 0 : -1);
}

// Holds no "b", so a pattern of many "*" ending in "b" tempts a backtracking matcher to try every
// split before it fails.
const std::string kLongA(2000, 'a');

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A set closes at its first "]", and each alternative is then joined to what follows. So
// "[a[b,c]d]" has the alternatives "a[b" and "c" with the rest "d]": it reads as "a[bd]", which
// matches "abd", or as "cd]". Number ranges compare values, so "c[08-10]" takes "c9", but a name's
// number with a leading zero, as in "c08", is refused. An empty alternative matches in "a[,b]c"
// against "ac", but not where the name has already ended, as in "abc[,x]" against "abc".
INSTANTIATE_TEST_SUITE_P(
    Patterns, MatchNameTest,
    ::testing::Values(
        // Plain characters, "?" and "*"
        MatchCase{"ADC*", "ADC", true}, MatchCase{"ADC*", "ADC1.Gain", true}, MatchCase{"ADC?", "ADC", false},
        MatchCase{"Ge1", "ge1", false}, MatchCase{"", "", true}, MatchCase{"", "a", false},
        MatchCase{"*", "", true}, MatchCase{"?", "", false}, MatchCase{"a*c", "abbbc", true},
        MatchCase{"a*c", "abbbd", false}, MatchCase{"a*", "a", true}, MatchCase{"*b", "aab", true},
        MatchCase{"a]", "a]", true},
        // Character and number ranges
        MatchCase{"[1-3].x", "2.x", true}, MatchCase{"[1-3].x", "4.x", false}, MatchCase{"[z-a]", "m", false},
        MatchCase{"c[08-10]", "c9", true}, MatchCase{"c[08-10]", "c10", true}, MatchCase{"c[08-10]", "c08", false},
        MatchCase{"c[7-12].g", "c10.g", true}, MatchCase{"c[7-12].g", "c13.g", false},
        MatchCase{"x[5-3]", "x4", false}, MatchCase{"x[a-12]", "xa-12", false},
        MatchCase{"[-3--1]", "-2", true}, MatchCase{"[-3--1]", "2", false},
        MatchCase{"[0-5]", "0", true}, MatchCase{"[0-5]", "00", false},
        // Sets of alternatives
        MatchCase{"[a-c,x]z", "xz", true}, MatchCase{"[a-c,x]z", "bz", true}, MatchCase{"[a-c,x]z", "xzz", false},
        MatchCase{"[]a", "a", false}, MatchCase{"[]a", "", false}, MatchCase{"abc[,x]", "abcx", true},
        MatchCase{"abc[,x]", "abc", false}, MatchCase{"a[,b]c", "ac", true}, MatchCase{"a[,b]c", "abc", true},
        MatchCase{"[Ge*,BGO]1", "Ge.c7.1", true}, MatchCase{"[Ge*,BGO]1", "BGO1", true},
        MatchCase{"[Ge*]", "Ge", true}, MatchCase{"[G?]", "Gx", true}, MatchCase{"a*[x,y]", "abx", true},
        MatchCase{"a*[x,]", "a", false},
        // An alternative is a pattern of its own, read on into the rest: its
        // "[" opens a set that closes there
        MatchCase{"[a[b]c]", "abc", true}, MatchCase{"[a[b]c]", "a[bc]", false},
        MatchCase{"[a[b,c]d]", "abd", true}, MatchCase{"[a[b,c]d]", "cd]", true},
        MatchCase{"[a[b,c]d]", "acd", false},
        MatchCase{"[a[b]", "a[b", false}, MatchCase{"[a[b]", "ab", false},
        // An unclosed set never matches and is never read past
        MatchCase{"ab[c", "ab[c", false}, MatchCase{"ab[c", "abc", false}, MatchCase{"[", "", false},
        MatchCase{"a[", "a", false}, MatchCase{"*[", "x", false},
        // Bounded work: huge ranges and runs of "*"
        MatchCase{"[0-2000000000]", "1999999999", true}, MatchCase{"[0-2000000000]", "2000000001", false},
        MatchCase{"n[-2147483648-2147483647]", "n-2147483648", true},
        MatchCase{"[0-99999999999]", "5", false},
        MatchCase{"**", "anything", true}, MatchCase{"a**b", "ab", true},
        MatchCase{"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", kLongA, false},
        MatchCase{std::string(1024, '*') + "b", kLongA, false},
        MatchCase{"*[0-2000000000]*[0-2000000000]*[0-2000000000]*x", std::string(1000, '7'), false},
        MatchCase{std::string(512, '[') + std::string(512, ']'), "]]", false},
        MatchCase{"[" + repeated("a[,", 300) + "]" + repeated("*b],", 200), kLongA, false}));

}  // namespace
