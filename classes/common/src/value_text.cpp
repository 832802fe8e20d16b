/*
 * Turns physical values into text and back, and reads the options that set the prefix, unit and
 * decimals. Both directions share one prefix table and round to the same precision, so a
 * single-precision value is shown as the float it was read as.
 */
#include "torva/classes/value_text.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "torva/classes/numbers.h"
#include "torva/classes/reply.h"

namespace torva::classes {

static constexpr std::array<std::pair<char, double>, 15> kSiPrefixes = {{
    {'a', 1e-18}, {'f', 1e-15}, {'p', 1e-12}, {'n', 1e-9}, {'u', 1e-6},
    {'m', 1e-3},  {'c', 1e-2},  {'d', 1e-1},  {'h', 1e2},  {'k', 1e3},
    {'M', 1e6},   {'G', 1e9},   {'T', 1e12},  {'P', 1e15}, {'E', 1e18},
}};

static constexpr unsigned kMaxDecimals = 20;

std::optional<double> siMultiplier(char letter) {
  for (auto [l, m] : kSiPrefixes)
    if (l == letter) return m;
  return std::nullopt;
}

std::optional<double> parseValue(const char* text, const ValueStyle& style) {
  char* end = nullptr;
  double value = style.precision == Precision::single ? std::strtof(text, &end)
                                                      : std::strtod(text, &end);
  if (end == text) return std::nullopt;
  const char* after = skipBlanks(end);
  // The unit must follow the prefix letter directly: with unit V, "2mV" is 0.002, while in "2 V"
  // nothing follows the V and no multiplier applies. An empty unit matches anything, so "5k" is
  // 5000.
  if (*after != 0 && std::strncmp(after + 1, style.unit.data(), style.unit.size()) == 0)
    if (auto multiplier = siMultiplier(*after)) value *= *multiplier;
  // "inf", "nan" and numbers beyond the type's range name no value a
  // register can take: clamping them would drive an output to full scale.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// The shortest "%g" text that reads back as the same double; at most 24
// characters, so it fits any value text with its prefix and unit.
static std::string shortestText(double value) {
  std::string text;
  // 15 digits often suffice and avoid noise such as 0.10000000000000001; 17 are enough for any
  // finite double to read back exactly.
  for (int digits = 15; digits <= 17; ++digits) {
    text = textf("%.*g", digits, value);
    if (std::strtod(text.c_str(), nullptr) == value) break;
  }
  return text;
}

std::string formatValue(double value, const ValueStyle& style, bool halfUnitUp) {
  if (style.precision == Precision::single) value = static_cast<float>(value);
  // The division comes before the half unit is added, because that half belongs to the last
  // decimal shown: with 2 decimals it is 0.005 of the prefixed unit.
  if (auto multiplier = siMultiplier(style.prefix)) value /= *multiplier;
  unsigned decimals = style.decimals > kMaxDecimals ? kMaxDecimals : style.decimals;
  if (halfUnitUp) value += std::copysign(0.5 * std::pow(0.1, decimals), value);
  std::string suffix;
  if (style.prefix != 0) {
    suffix += style.prefix;
    suffix += style.unit;
  }
  // Room for one digit, the point and the decimals: 2 decimals give a width of 4, as in "0.50".
  int width = decimals ? static_cast<int>(decimals) + 2 : 1;
  std::string number = textf("%0*.*f", width, static_cast<int>(decimals), value);
  // A value such as 1e300 would take 301 digits in fixed notation.
  if (number.size() + suffix.size() > kMaxValueText) number = shortestText(value);
  return number + suffix;
}

Step readPrefix(const OptionValue& value, char& prefix) {
  // An unknown letter becomes a blank, which has no multiplier and separates number and unit, as
  // in "5 V".
  prefix = siMultiplier(value.first()) ? value.first() : ' ';
  return Step::taken;
}

Step readUnit(OptionValue& value, char (&unit)[kUnitSize]) {
  std::string_view word = value.word().substr(0, kUnitSize - 1);
  // Clearing the whole field first removes the tail of a longer old unit and keeps the final NUL.
  std::memset(unit, 0, kUnitSize);
  std::memcpy(unit, word.data(), word.size());
  return Step::taken;
}

Step readDecimals(const OptionValue& value, uint8_t& decimals) {
  return store(decimals, value.numberUpTo(kMaxDecimals));
}

std::string prefixText(char prefix) { return prefix ? std::string(1, prefix) : std::string(); }

}  // namespace torva::classes
