// Value texts: how the calibrated classes (kAnalogOut, kTiming, kScaled,
// kAnalogIn) show and accept physical values, as a number, an SI prefix
// letter and a unit ("2.50us", "15keV", "100 s").
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "torva/classes/options.h"

namespace torva::classes {

// kTiming and kScaled keep single-precision values and read them as such.
enum class Precision { single, dual };

// The longest value text a class prints (number, prefix and unit).
inline constexpr std::size_t kMaxValueText = 31;
inline constexpr std::size_t kUnitSize = 5;  // four characters and a NUL

struct ValueStyle {
  char prefix;            // SI letter, ' ' for none, 0 until -q is given
  std::string_view unit;  // up to four characters
  unsigned decimals;      // 0-20
  Precision precision;
};

// The multiplier of an SI prefix letter (a 1e-18 ... E 1e18), case-sensitive.
std::optional<double> siMultiplier(char letter);

// A value text to a value in base units: a number, then, when a letter
// followed by the unit comes after it (blanks allowed between), the letter's
// multiplier. The prefix in the style plays no part: "12" is 12 V even when
// the register shows mV. nullopt when the text holds no number, or one that
// is not finite ("inf", "nan", beyond the range of a double or a float).
std::optional<double> parseValue(const char* text, const ValueStyle& style);

// A value in base units to its text, first rounded to the style's precision
// (a single-precision class shows the float it keeps, as parseValue reads
// one): divided by the prefix's multiplier, printed zero-padded with the
// style's decimals, then prefix and unit. With a 0 prefix the text is the
// number alone. halfUnitUp moves the shown value half
// a unit of its last decimal away from zero first (kAnalogIn's display).
// Never longer than kMaxValueText: a number too long for fixed notation is
// printed in exponent form with the digits that read back the same instead.
std::string formatValue(double value, const ValueStyle& style, bool halfUnitUp = false);

// The unit field of a record as text (it may fill all four characters).
inline std::string_view unitOf(const char (&unit)[kUnitSize]) {
  return {unit, strnlen(unit, kUnitSize - 1)};
}

// The option letters -q, -u and -d that every value class shares.
Step readPrefix(const OptionValue& value, char& prefix);
Step readUnit(OptionValue& value, char (&unit)[kUnitSize]);
Step readDecimals(const OptionValue& value, uint8_t& decimals);

// "%c" of the prefix for an attribute text: nothing for a 0 prefix, which
// would otherwise end the text early.
std::string prefixText(char prefix);

}  // namespace torva::classes
