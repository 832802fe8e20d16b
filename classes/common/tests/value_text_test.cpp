#include "torva/classes/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace torva::classes {
namespace {

ValueStyle style(char prefix, const char* unit, unsigned decimals,
                 Precision precision = Precision::dual) {
  return {prefix, unit, decimals, precision};
}

struct ParseCase {
  const char* text;
  const char* unit;
  std::optional<double> value;
};

TEST(ValueText, ParsesNumberPrefixAndUnit) {
  const ParseCase cases[] = {
      {"9.7us", "s", 9.7e-6},      {"2 us", "s", 2e-6},
      {"0s", "s", 0},              {"5 u", "s", 5},  // the unit must follow the letter
      {"100 s", "s", 100},         {"12", "V", 12},  // no prefix in the text: base units
      {"12mV", "V", 12e-3},        {"4keV", "eV", 4e3},
      {"2.6MeV", "eV", 2.6e6},     {"128KeV", "eV", 128},  // K is no SI prefix
      {"-5V", "V", -5},            {"1e3mV", "V", 1},
      {"3k", "", 3e3},             {"3x", "", 3},  // an empty unit always follows
      {"1x,0xeb:10x", "x", 1},     {"1kx,0xeb", "x", 1e3},
      {"  7 ", "V", 7},            {"", "V", std::nullopt},
      {"V", "V", std::nullopt},    {"-", "V", std::nullopt},
      // No value without a finite size, whatever prefix would scale it.
      {"inf", "V", std::nullopt},  {"-infinity V", "V", std::nullopt},
      {"nan", "V", std::nullopt},  {"1e400", "V", std::nullopt},
      {"1e307EV", "V", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    auto value = parseValue(c.text, style('m', c.unit, 0));
    ASSERT_EQ(value.has_value(), c.value.has_value()) << c.text;
    if (value) {
      EXPECT_DOUBLE_EQ(*value, *c.value) << c.text;
    }
  }
}

TEST(ValueText, SinglePrecisionReadsAFloat) {
  auto value = parseValue("0.1", style(' ', "s", 0, Precision::single));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, static_cast<double>(0.1f));
}

struct FormatCase {
  double value;
  char prefix;
  const char* unit;
  unsigned decimals;
  const char* text;
};

TEST(ValueText, FormatsWithPrefixUnitAndDecimals) {
  const FormatCase cases[] = {
      {2.5e-6, 'u', "s", 2, "2.50us"},
      {2.5e-6, 'n', "s", 0, "2500ns"},
      {100, ' ', "s", 0, "100 s"},  // a blank prefix stands between number and unit
      {100, 0, "s", 0, "100"},      // no -q given: the number alone
      {0.05, 'm', "V", 3, "50.000mV"},
      {0.5, 'm', "V", 0, "500mV"},
      {7e6, 'k', "eV", 0, "7000keV"},
      {-5, ' ', "V", 1, "-5.0 V"},
      {0.25, ' ', "V", 1, "0.2 V"},  // halves to even, as printf rounds
      {3, 'K', "eV", 0, "3KeV"},     // a letter outside the table divides by nothing
  };
  for (const FormatCase& c : cases)
    EXPECT_EQ(formatValue(c.value, style(c.prefix, c.unit, c.decimals)), c.text) << c.text;
}

TEST(ValueText, HalfUnitStepMovesAwayFromZero) {
  EXPECT_EQ(formatValue(1.231, style(' ', "V", 2), true), "1.24 V");
  EXPECT_EQ(formatValue(-1.231, style(' ', "V", 2), true), "-1.24 V");
  // The step is half a unit of the shown decimal, in the shown prefix.
  EXPECT_EQ(formatValue(1.2341, style('m', "V", 0), true), "1235mV");
}

TEST(ValueText, TextsNeverExceedTheirBound) {
  // Fixed notation would need hundreds of characters here; the text stays a
  // correct value text of at most 31 characters that parses back (to whole
  // shown units when there are no decimals).
  const double values[] = {1e300, -1e300, 123456789012.0, std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::infinity()};
  for (double value : values) {
    for (unsigned decimals : {0u, 20u}) {
      ValueStyle s = style('k', "MeVx", decimals);
      std::string text = formatValue(value, s);
      EXPECT_LE(text.size(), kMaxValueText) << text;
      EXPECT_EQ(text.substr(text.size() - 5), "kMeVx") << text;
      auto back = parseValue(text.c_str(), s);
      // A value without a finite size is shown but never taken as input.
      ASSERT_EQ(back.has_value(), std::isfinite(value)) << text;
      if (back) {
        EXPECT_NEAR(*back / value, 1.0, decimals ? 1e-12 : 1e-9) << text;
      }
    }
  }
  EXPECT_EQ(formatValue(0.5, style(' ', "V", 20)), "0.50000000000000000000 V");
}

TEST(ValueText, SinglePrecisionShowsTheFloatItKeeps) {
  struct Case {
    double value;
    Precision precision;
    const char* text;
  };
  const Case cases[] = {
      {0.1, Precision::dual, "0.10000000000000000555 s"},
      {0.1, Precision::single, "0.10000000149011611938 s"},
      {16777217.0, Precision::dual, "16777217.00000000000000000000 s"},
      {16777217.0, Precision::single, "16777216.00000000000000000000 s"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatValue(c.value, style(' ', "s", 20, c.precision)), c.text) << c.text;
}

TEST(ValueText, PrefixTextOfAttributeTexts) {
  EXPECT_EQ(prefixText('m'), "m");
  EXPECT_EQ(prefixText(' '), " ");
  EXPECT_EQ(prefixText(0), "");
}

}  // namespace
}  // namespace torva::classes
