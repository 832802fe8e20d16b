#include "torva/loose_match.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace {

using torva::looseNameMatch;

struct Case {
  const char* text;
  const char* pattern;
  int n;
  bool matches;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << '"' << c.text << "\" vs \"" << c.pattern << "\" n=" << c.n;
}

class LooseNameMatch : public ::testing::TestWithParam<Case> {};

TEST_P(LooseNameMatch, DecidesAsAPersonWouldMean) {
  const Case& c = GetParam();
  EXPECT_EQ(looseNameMatch(c.text, c.pattern, c.n), c.matches ? 0 : -1)
      << '"' << c.text << "\" against \"" << c.pattern << "\" with n = " << c.n;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LooseNameMatch,
    ::testing::Values(
        // Abbreviations of at least n characters, without a difference.
        Case{"Ge", "Germanium", 2, true}, Case{"Germ", "Germanium", 2, true},
        Case{"G", "Germanium", 2, false}, Case{"Clov", "Clover", 4, true},
        Case{"Clo", "Clover", 4, false},
        // The whole name, one differing character allowed at the same length.
        Case{"Germanium", "Germanium", 2, true}, Case{"Gxrmanium", "Germanium", 2, true},
        Case{"Gxrmanixm", "Germanium", 2, false}, Case{"ADC3214V", "ADC3214V", 8, true},
        Case{"ADC3215V", "ADC3214V", 8, true}, Case{"ADC", "ADC3214V", 8, false},
        // A difference stops the abbreviation rule.
        Case{"Gxrm", "Germanium", 2, false},
        // Text after the whole pattern is allowed only without a difference.
        Case{"Germanium.a", "Germanium", 2, true}, Case{"Clover-X", "Clover", 4, true},
        Case{"Gxrmanium.a", "Germanium", 2, false},
        // A blank and a dash are two differences.
        Case{"Clo -mv", "Clover", 4, false},
        // Case matters: one differing case is one difference.
        Case{"clover", "Clover", 4, true}, Case{"cLover", "Clover", 4, false},
        Case{"clov", "Clover", 4, false},
        // n at or above the pattern's length leaves only the whole name.
        Case{"Trig", "TriggerMK2", 10, false}, Case{"Trig", "Trig", 4, true},
        Case{"TriggerMK", "TriggerMK2", 10, false}, Case{"TriggerMK3", "TriggerMK2", 10, true},
        // An empty pattern matches every text; n = 0 lets the empty text match.
        Case{"anything", "", 3, true}, Case{"", "", 0, true}, Case{"", "Clover", 0, true},
        Case{"", "Clover", 1, false},
        // Two names one character apart: the first tried wins, so callers
        // that must tell them apart compare whole names first.
        Case{"QDC6412V", "QDC6414V", 8, true}));

TEST(LooseNameMatchSafety, NullStringsMatchNothing) {
  EXPECT_EQ(looseNameMatch(nullptr, "Ge", 1), -1);
  EXPECT_EQ(looseNameMatch("Ge", nullptr, 1), -1);
}

// A short text that ends right before an unreadable page: the match must
// stop at its NUL whatever the pattern's length.
TEST(LooseNameMatchSafety, NeverReadsPastTheTextsEnd) {
  long page = sysconf(_SC_PAGESIZE);
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* base = static_cast<char*>(map);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  for (const char* text : {"", "G", "Gx", "Ge"}) {
    char* at = base + page - (std::strlen(text) + 1);
    std::strcpy(at, text);
    looseNameMatch(at, "Germanium", 2);
    looseNameMatch(at, "Germanium", 20);
  }
  munmap(map, 2 * page);
}

}  // namespace
