#include "torva/classes/calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "torva/classes/value_options.h"

namespace torva::classes {
namespace {

// A record of the value-text family, read through the shared -q -u -d -r -i.
template <class Real, class Raw>
struct ValueRecord {
  Real slope;
  Real intercept;
  Raw low;
  Raw high;
  Raw initialRaw;
  uint8_t decimals;
  char prefix;
  char unit[kUnitSize];
};
using Wide = ValueRecord<double, uint32_t>;
using Byte = ValueRecord<float, uint8_t>;

template <class R>
int wtAttr(R& r, const std::string& text, Precision precision = Precision::dual) {
  ValueOptions<R> values(r, precision);
  AttrText copy(text.data(), static_cast<int>(text.size()));
  ScanResult scan = scanOptions(copy, "dioqru",
                                [&](char letter, OptionValue& v) {
                                  auto step = values.handle(letter, v);
                                  return step ? *step : Step::taken;
                                });
  bool calibrated = values.finish();
  return scan == ScanResult::ok && calibrated ? 0 : -1;
}

struct CalibrationCase {
  const char* text;
  int result;
  uint32_t low;
  uint32_t high;
  double valueAtLow;
  double valueAtHigh;
};

TEST(Calibration, TwoPointsGiveEndsAndLine) {
  const CalibrationCase cases[] = {
      {"-us -r0:0s,0xfff:100s", 0, 0, 0xfff, 0, 100},
      // The points are swapped so that the low end is the smaller raw.
      {"-ux -r0xfe:1x,0xeb:10x", 0, 0xeb, 0xfe, 10, 1},
      // Raws ascending, values descending: a negative slope is fine.
      {"-ueV -r0:2.6MeV,0xff:0eV", 0, 0, 0xff, 2.6e6, 0},
      // Prefix and unit given after -r still take part.
      {"-r0:0s,0xff:9.7us -qn -us", 0, 0, 0xff, 0, 9.7e-6},
      {"-uV -r=0x000:-5 V,0xfff:5 V", 0, 0, 0xfff, -5, 5},
      // Unusable calibrations: -1, and the record keeps none.
      {"-us -r5:1s,5:2s", -1, 0, 0, 0, 0},
      {"-us -r0:1s,0xff:1s", -1, 0, 0, 0, 0},
      {"-us -r0:1s", -1, 0, 0, 0, 0},
      {"-us -r0 1s,0xff 2s", -1, 0, 0, 0, 0},
      {"-us -r0:s,0xff:2s", -1, 0, 0, 0, 0},
      {"-us -r0:nan,0xff:2s", -1, 0, 0, 0, 0},
      {"-us", -1, 0, 0, 0, 0},
  };
  for (const CalibrationCase& c : cases) {
    Wide r{};
    EXPECT_EQ(wtAttr(r, c.text), c.result) << c.text;
    EXPECT_EQ(r.low, c.low) << c.text;
    EXPECT_EQ(r.high, c.high) << c.text;
    if (c.result == 0) {
      EXPECT_NEAR(rawToValue(calibrationOf(r), r.low), c.valueAtLow, 1e-9 * std::fabs(c.valueAtLow) + 1e-15) << c.text;
      EXPECT_NEAR(rawToValue(calibrationOf(r), r.high), c.valueAtHigh, 1e-9 * std::fabs(c.valueAtHigh) + 1e-15) << c.text;
    } else {
      EXPECT_EQ(r.slope, 0) << c.text;
    }
  }
}

TEST(Calibration, ASecondTextAmendsTheFirst) {
  Wide r{};
  ASSERT_EQ(wtAttr(r, "-qm -uV -d1 -r0:0V,0xfff:4.095V -i1V"), 0);
  EXPECT_EQ(r.initialRaw, 1000u);
  // No -r: the calibration stays and the text is good.
  EXPECT_EQ(wtAttr(r, "-d3"), 0);
  EXPECT_EQ(r.decimals, 3);
  EXPECT_EQ(wtAttr(r, "-d21"), -1);
  EXPECT_EQ(r.decimals, 3);
  EXPECT_EQ(r.high, 0xfffu);
  // A bad -r changes nothing of the calibration, and says so.
  EXPECT_EQ(wtAttr(r, "-r7:1V,7:2V -i2V"), -1);
  EXPECT_EQ(r.low, 0u);
  EXPECT_EQ(r.high, 0xfffu);
  EXPECT_DOUBLE_EQ(r.slope, 0.001);
  // ... while the other options are still applied, with the old calibration.
  EXPECT_EQ(r.initialRaw, 2000u);
  // A raw -i is taken as it is, not clamped; a value -i is clamped.
  EXPECT_EQ(wtAttr(r, "-i0x5000"), 0);
  EXPECT_EQ(r.initialRaw, 0x5000u);
  EXPECT_EQ(wtAttr(r, "-i9V"), 0);
  EXPECT_EQ(r.initialRaw, 0xfffu);
  EXPECT_EQ(wtAttr(r, "-ivolts"), -1);
  EXPECT_EQ(r.initialRaw, 0xfffu);
}

TEST(Calibration, ByteWideRecordsKeepByteRaws) {
  Byte r{};
  ASSERT_EQ(wtAttr(r, "-s1 -o0x7b -qn -us -d0 -r0:0s,0xff:9.7us -i2.5us", Precision::single), 0);
  EXPECT_EQ(r.high, 0xff);
  EXPECT_EQ(r.initialRaw, 66);  // iround(2.5 / (9.7 / 255))
  EXPECT_EQ(wtAttr(r, "-r0x100:0s,0x1ff:1us", Precision::single), 0);
  EXPECT_EQ(r.low, 0);
  EXPECT_EQ(r.high, 0xff);
  EXPECT_EQ(wtAttr(r, "-i0x1ab", Precision::single), 0);
  EXPECT_EQ(r.initialRaw, 0xab);
}

struct RawCase {
  double value;
  std::optional<uint32_t> raw;
};

TEST(Calibration, ValueToRawRoundsAndClamps) {
  Calibration c{{0.5, 10}, 4, 100};  // raw 4 shows 12, raw 100 shows 60
  const RawCase cases[] = {
      {12, 4},
      {13, 6},
      {13.25, 6},  // 6.5 rounds to the even 6
      {13.75, 8},  // 7.5 rounds to the even 8
      {60, 100},
      {1e300, 100},
      {-1e300, 4},
      {std::numeric_limits<double>::infinity(), 100},
      {-3, 4},  // a negative quotient gives the low end
      {std::nan(""), std::nullopt},
  };
  for (const RawCase& rc : cases) EXPECT_EQ(valueToRaw(c, rc.value), rc.raw) << rc.value;
  EXPECT_EQ(valueToRaw(Calibration{{1e-31, 0}, 0, 10}, 5), 0u);  // a flat slope gives raw 0
  // Ranges beyond the int range still round right.
  Calibration full{{1, 0}, 0, 0xFFFFFFFFu};
  EXPECT_EQ(valueToRaw(full, 4294967294.5), 0xFFFFFFFEu);
  EXPECT_EQ(valueToRaw(full, 3e9 + 0.4), 3000000000u);
}

TEST(Calibration, RawToValueClampsFirst) {
  Calibration c{{0.5, 10}, 4, 100};
  EXPECT_DOUBLE_EQ(rawToValue(c, 0), 12);
  EXPECT_DOUBLE_EQ(rawToValue(c, 50), 35);
  EXPECT_DOUBLE_EQ(rawToValue(c, 0xFFFFFFFFu), 60);
}

TEST(Calibration, WriteTextsToRaw) {
  Calibration c{{0.001, 0}, 0, 0xfff};
  ValueStyle s{'m', "V", 0, Precision::dual};
  EXPECT_EQ(rawFromText("0x5000", c, s), 0xfffu);
  EXPECT_EQ(rawFromText(" 0x10", c, s), 0x10u);
  EXPECT_EQ(rawFromText("2", c, s), 2000u);
  EXPECT_EQ(rawFromText("2mV", c, s), 2u);
  EXPECT_EQ(rawFromText("", c, s), std::nullopt);
  EXPECT_EQ(rawFromText("high", c, s), std::nullopt);
  EXPECT_EQ(rawFromText("0x", c, s), 0u);
}

}  // namespace
}  // namespace torva::classes
