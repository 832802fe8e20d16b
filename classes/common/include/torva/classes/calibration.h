// Two-point linear calibrations between raw register values and physical
// values, and the conversions both ways with clamping to the calibrated range.
#pragma once

#include <cstdint>
#include <optional>

#include "torva/classes/value_text.h"

namespace torva::classes {

struct Line {
  double slope;      // value per raw step
  double intercept;  // value at raw 0
};

struct Calibration {
  Line line;
  uint32_t low;   // smaller calibrated raw
  uint32_t high;  // larger calibrated raw
};

// Slopes smaller than this in magnitude count as flat.
inline constexpr double kFlatSlope = 1e-30;

// raw limited to [low, high] (above high gives high, then below low gives low).
uint32_t clampRaw(int64_t raw, uint32_t low, uint32_t high);

// The raw register value for a value in base units, clamped to the range and
// rounded halves-to-even; 0 for a flat slope; nullopt for a value that is not
// a number. The quotient is clamped before it becomes an integer, so huge and
// infinite values give the range's ends.
std::optional<uint32_t> valueToRaw(const Calibration& calibration, double value);

// The value of a raw register value, clamped to the range first.
double rawToValue(const Calibration& calibration, uint32_t raw);

// A Write text to a raw value: "0x" and a raw number, clamped to the range,
// or a value text converted with valueToRaw. nullopt when the text holds no
// number (or a value that is not a number).
std::optional<uint32_t> rawFromText(const char* text, const Calibration& calibration,
                                    const ValueStyle& style);

// The -r value "raw1:value1,raw2:value2" as written, points ordered so that
// raw1 <= raw2. Raws keep the bits of rawMask (a class with byte-wide ends
// keeps bytes). The value texts point into the attribute text and are parsed
// after the whole scan, when prefix and unit are known.
struct CalibrationPoints {
  uint32_t raw1;
  uint32_t raw2;
  const char* value1;
  const char* value2;
};

// nullopt when a raw, the ':' of either point or the ',' between them is missing.
std::optional<CalibrationPoints> readCalibrationPoints(const char* value, uint32_t rawMask);

// The line through the two points; nullopt when raw2 is not above raw1, a
// value text holds no number, or the line is flat or not finite.
std::optional<Line> solveLine(const CalibrationPoints& points, const ValueStyle& style);

}  // namespace torva::classes
