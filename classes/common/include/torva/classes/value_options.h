// The value-text options -q, -u, -d, -r and -i of the calibrated classes, for
// a record with the fields slope, intercept, low, high, prefix, unit and
// decimals (and initialRaw when the class takes -i).
//
// -r and a value text given with -i are applied after the whole scan, so
// that the prefix and unit given anywhere in the text take part.
#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include "torva/classes/bits.h"
#include "torva/classes/calibration.h"
#include "torva/classes/numbers.h"
#include "torva/classes/options.h"
#include "torva/classes/value_text.h"

namespace torva::classes {

template <class R>
ValueStyle styleOf(const R& record, Precision precision) {
  return {record.prefix, unitOf(record.unit), record.decimals, precision};
}

template <class R>
Calibration calibrationOf(const R& record) {
  return {{record.slope, record.intercept}, record.low, record.high};
}

// The text of a raw register value through the record's calibration.
template <class R>
std::string valueTextOf(const R& record, Precision precision, uint32_t raw,
                        bool halfUnitUp = false) {
  return formatValue(rawToValue(calibrationOf(record), raw), styleOf(record, precision),
                     halfUnitUp);
}

// Puts the line through the points into slope and intercept and the points'
// raws into the calibrated range; false, with nothing changed, when the
// points give no usable line.
template <class Slope, class Raw>
bool applyCalibration(const CalibrationPoints& points, const ValueStyle& style, Slope& slope,
                      Slope& intercept, Raw& low, Raw& high) {
  auto line = solveLine(points, style);
  if (!line) return false;
  slope = static_cast<Slope>(line->slope);
  intercept = static_cast<Slope>(line->intercept);
  low = static_cast<Raw>(points.raw1);
  high = static_cast<Raw>(points.raw2);
  return true;
}

template <class R>
class ValueOptions {
  using Raw = decltype(R::low);
  static constexpr uint32_t kRawMask = lowBits(8 * sizeof(Raw));

 public:
  ValueOptions(R& record, Precision precision) : record_(record), precision_(precision) {}

  // Handles q, u, d, r and i; nullopt for any other letter.
  std::optional<Step> handle(char letter, OptionValue& value) {
    switch (letter) {
      case 'q': return readPrefix(value, record_.prefix);
      case 'u': return readUnit(value, record_.unit);
      case 'd': return readDecimals(value, record_.decimals);
      case 'r':
        if (auto points = readCalibrationPoints(value.text(), kRawMask)) {
          points_ = points;
          return Step::taken;
        }
        return Step::bad;
      case 'i':
        if constexpr (requires { record_.initialRaw; }) return readInitial(value);
        return std::nullopt;
      default: return std::nullopt;
    }
  }

  // After the scan: applies the calibration given in this text, then a value
  // given with -i. False when the record is left without a usable
  // calibration or a value was bad; a bad calibration changes nothing.
  bool finish() {
    bool good = true;
    if (points_ && !applyCalibration(*points_, styleOf(record_, precision_), record_.slope,
                                     record_.intercept, record_.low, record_.high))
      good = false;
    if (record_.high <= record_.low) good = false;
    if constexpr (requires { record_.initialRaw; })
      if (initialText_ && !applyInitialText()) good = false;
    return good;
  }

 private:
  Step readInitial(const OptionValue& value) {
    if (isRawText(value.text())) {
      auto raw = scanUnsigned(value.text());
      if (!raw) return Step::bad;
      record_.initialRaw = static_cast<decltype(record_.initialRaw)>(*raw & kRawMask);
      initialText_ = nullptr;
      return Step::taken;
    }
    initialText_ = value.text();
    return Step::taken;
  }

  bool applyInitialText() {
    auto value = parseValue(initialText_, styleOf(record_, precision_));
    if (!value) return false;
    auto raw = valueToRaw(calibrationOf(record_), *value);
    if (!raw) return false;
    record_.initialRaw = static_cast<decltype(record_.initialRaw)>(*raw);
    return true;
  }

  R& record_;
  Precision precision_;
  std::optional<CalibrationPoints> points_;
  const char* initialText_ = nullptr;
};

}  // namespace torva::classes
