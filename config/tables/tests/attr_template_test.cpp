/*
 * Checks how register attribute templates are filled with integers. One parameterized test
 * compares formatTemplate's result with the expected text or with a refusal, and a second test
 * checks that placeholderCount draws the same line between accepted and refused conversions.
 */
#include "torva/attr_template.h"

#include <gtest/gtest.h>

#include <vector>

namespace torva::tables {
namespace {

struct FormatCase {
  const char* name;
  const char* attrTemplate;
  std::vector<int> args;
  // Empty when the template must be refused as a whole; no partly filled text is returned.
  std::optional<std::string> expected;
};

class FormatTemplate : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTemplate, FillsOnlyDecimalAndHexPlaceholders) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(formatTemplate(c.attrTemplate, c.args), c.expected);
}

// The 0x prefix is template text and %x adds only the digits, so 0x804 becomes -o0x804 and -1
// becomes ffffffff. Surplus arguments are ignored, but a missing one is an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatTemplate,
    ::testing::Values(
        FormatCase{"slot", "-s%d -o0x20 -w16", {3}, "-s3 -o0x20 -w16"},
        FormatCase{"noPlaceholder", "-s0 -o4  -pro", {}, "-s0 -o4  -pro"},
        FormatCase{"channelEnable", "-s%d -c0 -o0x%x -w16 -b%d -l1", {7, 0x804, 5}, "-s7 -c0 -o0x804 -w16 -b5 -l1"},
        FormatCase{"negativeDecimal", "-c%d", {-1}, "-c-1"},
        FormatCase{"negativeHexIsUnsigned", "-o0x%x", {-1}, "-o0xffffffff"},
        FormatCase{"expressionKeepsItsText", "-s%d -a((%d * 0x1000) + 0x1000)", {2, 5}, "-s2 -a((5 * 0x1000) + 0x1000)"},
        FormatCase{"extraArgumentsUnused", "-s%d -c0 -a%d -b16", {4, 256, 9}, "-s4 -c0 -a256 -b16"},
        FormatCase{"percentLiteral", "-u%%d -s%d", {1}, "-u%d -s1"},
        FormatCase{"tooFewArguments", "-s%d -c%d", {1}, std::nullopt},
        FormatCase{"stringConversionRefused", "-s%d -i%s", {1, 2}, std::nullopt},
        FormatCase{"writeConversionRefused", "-s%n", {1}, std::nullopt},
        FormatCase{"widthRefused", "-s%5d", {1}, std::nullopt},
        FormatCase{"trailingPercentRefused", "-s%d -i%", {1}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// An escaped %% consumes no argument and counts as 0; a single unsupported or unfinished
// conversion turns the whole result into -1.
TEST(PlaceholderCount, CountsPlaceholdersAndFlagsOtherConversions) {
  EXPECT_EQ(placeholderCount("-s0 -o4"), 0);
  EXPECT_EQ(placeholderCount("-s%d -c0 -o0x%x -b%d"), 3);
  EXPECT_EQ(placeholderCount("100%% -s%d"), 1);
  EXPECT_EQ(placeholderCount("-s%d -i%s"), -1);
  EXPECT_EQ(placeholderCount("-s%"), -1);
}

}  // namespace
}  // namespace torva::tables
