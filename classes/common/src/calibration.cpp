/*
 * Converts between raw register values and physical values along a straight line and holds results
 * to the calibrated range. A calibration text is handled in two steps: it is first split into two
 * points, and the line is solved later, once the unit that the values are written in is known.
 */
#include "torva/classes/calibration.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "shmlib.h"
#include "torva/classes/numbers.h"

namespace torva::classes {

// The comparison is done in signed 64 bits, so -1 gives the low end instead of wrapping to a huge
// raw.
uint32_t clampRaw(int64_t raw, uint32_t low, uint32_t high) {
  if (raw > static_cast<int64_t>(high)) return high;
  if (raw < static_cast<int64_t>(low)) return low;
  return static_cast<uint32_t>(raw);
}

// The negated comparison also counts a NaN slope as flat.
static bool flat(double slope) { return !(std::fabs(slope) >= kFlatSlope); }

std::optional<uint32_t> valueToRaw(const Calibration& calibration, double value) {
  if (flat(calibration.line.slope)) return 0;
  double quotient = (value - calibration.line.intercept) / calibration.line.slope;
  // NaN would fail both range comparisons below and reach the integer conversion, so it leaves
  // here. Infinities are caught by the range ends.
  if (std::isnan(quotient)) return std::nullopt;
  if (quotient > calibration.high) return calibration.high;
  if (quotient < calibration.low) return calibration.low;
  if (quotient <= INT_MAX) return static_cast<uint32_t>(iround(quotient));
  // Beyond iround's int range; the current rounding mode is halves-to-even too.
  return static_cast<uint32_t>(std::nearbyint(quotient));
}

double rawToValue(const Calibration& calibration, uint32_t raw) {
  raw = clampRaw(raw, calibration.low, calibration.high);
  return raw * calibration.line.slope + calibration.line.intercept;
}

std::optional<uint32_t> rawFromText(const char* text, const Calibration& calibration,
                                    const ValueStyle& style) {
  if (isRawText(text)) {
    auto raw = scanWide(text);
    if (!raw) return std::nullopt;
    return clampRaw(*raw, calibration.low, calibration.high);
  }
  auto value = parseValue(text, style);
  if (!value) return std::nullopt;
  return valueToRaw(calibration, *value);
}

std::optional<CalibrationPoints> readCalibrationPoints(const char* value, uint32_t rawMask) {
  auto raw1 = scanUnsigned(value);
  const char* colon1 = std::strchr(value, ':');
  if (!raw1 || !colon1) return std::nullopt;
  const char* value1 = colon1 + 1;
  const char* comma = std::strchr(value1, ',');
  if (!comma) return std::nullopt;
  auto raw2 = scanUnsigned(comma + 1);
  const char* colon2 = std::strchr(comma + 1, ':');
  if (!raw2 || !colon2) return std::nullopt;
  // The value pointers still point into the caller's text, which must therefore outlive solveLine.
  // Masking comes before the ordering: with a byte mask 0x100 becomes 0 and is sorted as 0.
  CalibrationPoints points{*raw1 & rawMask, *raw2 & rawMask, value1, colon2 + 1};
  if (points.raw1 > points.raw2) {
    std::swap(points.raw1, points.raw2);
    std::swap(points.value1, points.value2);
  }
  return points;
}

std::optional<Line> solveLine(const CalibrationPoints& points, const ValueStyle& style) {
  // Equal raws would divide by zero below. For 0:0V and 0xfff:4.095V the slope is 4.095 / 4095 =
  // 0.001 and the intercept 0.
  if (points.raw2 <= points.raw1) return std::nullopt;
  auto value1 = parseValue(points.value1, style);
  auto value2 = parseValue(points.value2, style);
  if (!value1 || !value2) return std::nullopt;
  double slope = (*value2 - *value1) / (static_cast<double>(points.raw2) - points.raw1);
  double intercept = *value1 - slope * points.raw1;
  if (flat(slope) || !std::isfinite(slope) || !std::isfinite(intercept)) return std::nullopt;
  return Line{slope, intercept};
}

}  // namespace torva::classes
