// kScaled: a 16-bit setting whose physical meaning depends on a range bit in
// a second register (a threshold whose full scale switches between two
// gains). Scale 0 (-r) and scale 1 (-R) share one raw range; conversions use
// the scale of the range bit the module holds at that moment.
#include <cstddef>
#include <cstdint>

#include "torva/classes/bits.h"
#include "torva/classes/bus.h"
#include "torva/classes/plugin.h"
#include "torva/classes/same_fields.h"
#include "torva/classes/strided_address.h"
#include "torva/classes/value_options.h"

namespace torva::classes {
namespace {

// wtAttr() fills the record with two calibration lines, one raw range and the addresses of two
// registers. init() puts the range bit and then the initial value into the module. After that
// read(), and write() for a physical value, fetch the range bit over the bus to pick the line,
// while the raw that read() shows comes from currentRaw and not from the value register.
struct ScaledRecord {
  float slope0;
  float intercept0;
  float slope1;
  float intercept1;
  float initialValue;  // in base units
  int32_t initialRange;
  int32_t currentRaw;  // the raw last written
  int32_t channel;
  int32_t base;
  int32_t stride;
  int32_t offset;
  int32_t rangeChannel;
  int32_t rangeBase;
  int32_t rangeOffset;
  uint16_t low;
  uint16_t high;
  uint8_t slot;
  uint8_t decimals;
  uint8_t rangeBit;
  char prefix;
  char unit[kUnitSize];
};
static_assert(sizeof(ScaledRecord) == 72);
static_assert(offsetof(ScaledRecord, initialRange) == 20);
static_assert(offsetof(ScaledRecord, rangeOffset) == 52);
static_assert(offsetof(ScaledRecord, low) == 56);
static_assert(offsetof(ScaledRecord, slot) == 60);
static_assert(offsetof(ScaledRecord, unit) == 64);

constexpr uint32_t kRawMask = 0xFFFF;

// -a and -c set the term of both registers.
Step storeBoth(int32_t& value, int32_t& range, std::optional<int32_t> number) {
  // A missing number leaves both terms as they were.
  if (!number) return Step::bad;
  value = range = *number;
  return Step::taken;
}

struct Scaled {
  using Record = ScaledRecord;

  static ValueStyle style(const Record& r) { return styleOf(r, Precision::single); }

  static Calibration scale(const Record& r, int which) {
    return which ? Calibration{{r.slope1, r.intercept1}, r.low, r.high}
                 : Calibration{{r.slope0, r.intercept0}, r.low, r.high};
  }

  static int valueAddress(const Record& r) {
    return cardOffset(r.offset, r.channel, r.stride, r.base);
  }
  // The stride is shared with valueAddress(), so -z acts on both registers.
  static int rangeAddress(const Record& r) {
    return cardOffset(r.rangeOffset, r.rangeChannel, r.stride, r.rangeBase);
  }

  static std::optional<uint32_t> readRange(const Record& r) {
    return busRead(r.slot, 0, rangeAddress(r), 16);
  }

  // The scale of the range the module holds now; scale 0 when unreadable.
  static int currentScale(const Record& r) {
    // Asks the module on each call, so a range bit changed elsewhere is followed at once.
    auto word = readRange(r);
    return word && (*word & bitAt(r.rangeBit)) ? 1 : 0;
  }

  static std::string valueText(const Record& r, int which, uint32_t raw) {
    return formatValue(rawToValue(scale(r, which), raw), style(r));
  }

  static int wtAttr(Record& r, const AttrText& text) {
    std::optional<CalibrationPoints> points0, points1;
    const char* initialText = nullptr;
    std::optional<int64_t> initialRaw;
    // The points are only parsed here: making a line of them needs the final style, and -q, -u or
    // -d may stand after -r.
    auto points = [](std::optional<CalibrationPoints>& into, const OptionValue& v) {
      auto read = readCalibrationPoints(v.text(), kRawMask);
      if (!read) return Step::bad;
      into = read;
      return Step::taken;
    };
    ScanResult scan = scanOptions(text, "abcdoqsuzGgIiRr", [&](char letter, OptionValue& v) {
      switch (letter) {
        case 's':
          // The range base is cleared too, so an -a has to follow -s to count for it; rdAttr()
          // writes -s first.
          r.rangeBase = 0;
          return readSlotResettingAddress(v, r);
        case 'a': return storeBoth(r.base, r.rangeBase, v.number());
        case 'c': return storeBoth(r.channel, r.rangeChannel, v.number());
        case 'z': return store(r.stride, v.number());
        case 'o': return store(r.offset, v.number());
        case 'g': return store(r.rangeOffset, v.number());
        case 'G': {
          Step step = store(r.rangeOffset, v.number());
          // A later -a or -c would set these again through storeBoth(), so -G belongs after them,
          // where rdAttr() puts it.
          if (step == Step::taken) r.rangeBase = r.rangeChannel = 0;
          return step;
        }
        case 'b': return store(r.rangeBit, v.numberUpTo(31));
        case 'I': return store(r.initialRange, v.numberUpTo(1));
        case 'i':
          // The last -i wins, as each form drops what the other left. A physical value stays as
          // text until the style is final, so v.text() must remain valid after the scan.
          if (isRawText(v.text())) {
            initialRaw = scanWide(v.text());
            initialText = nullptr;
          } else {
            initialText = v.text();
            initialRaw.reset();
          }
          return Step::taken;
        case 'q': return readPrefix(v, r.prefix);
        case 'u': return readUnit(v, r.unit);
        case 'd': return readDecimals(v, r.decimals);
        case 'r': return points(points0, v);
        case 'R': return points(points1, v);
        default: return Step::taken;
      }
    });
    bool good = scan == ScanResult::ok;
    // This comes first because it sets low and high, which the limit check and the clamping of a
    // raw initial value then use.
    if (points0 &&
        !applyCalibration(*points0, style(r), r.slope0, r.intercept0, r.low, r.high))
      good = false;
    // Checked even without -r, on the limits already in the record: 0 and 0 fail, 0 and 1 pass.
    if (r.high <= r.low) good = false;
    if (points1) {
      // Only the slope and intercept are taken from -R; low and high stay as they are.
      if (auto line = solveLine(*points1, style(r))) {
        r.slope1 = static_cast<float>(line->slope);
        r.intercept1 = static_cast<float>(line->intercept);
      } else {
        good = false;
      }
    }
    if (initialText) {
      auto value = parseValue(initialText, style(r));
      if (value) r.initialValue = static_cast<float>(*value);
      else good = false;
    }
    // A raw initial value means what that raw shows in the initial range.
    if (initialRaw) {
      // With limits 0 and 4095, a raw of 5000 counts as 4095. Since this runs after the scan, -I
      // may stand before or after -i.
      uint32_t raw = clampRaw(*initialRaw, r.low, r.high);
      r.initialValue = static_cast<float>(rawToValue(scale(r, r.initialRange), raw));
    }
    // A failed step does not stop the later ones, so after -1 the record may hold part of the new
    // settings.
    return good ? 0 : -1;
  }

  // The texts come from the record alone: forming them never touches the
  // module's range register.
  static std::string rdAttr(const Record& r) {
    // The range register text: -g when it follows the value register's
    // channel and base, -G when it stays at channel 0 and base 0 while the
    // value register does not, so the text sets the same register again.
    bool fixedRange = r.rangeChannel == 0 && r.rangeBase == 0 && (r.channel != 0 || r.base != 0);
    // -r and -R print the same two raws, each with the value on its own line. The initial value is
    // printed in physical form even when it was given as a raw.
    return textf("-s%d -c%d -a0x%06x -z0x%04x -o0x%02x -%c0x%02x -b%d -q%s -u%.4s -d%d "
                 "-r0x%04x:%s,0x%04x:%s -R0x%04x:%s,0x%04x:%s -I%d -i%s",
                 r.slot, r.channel, r.base, r.stride, r.offset, fixedRange ? 'G' : 'g',
                 r.rangeOffset, r.rangeBit, prefixText(r.prefix).c_str(), r.unit, r.decimals,
                 r.low, valueText(r, 0, r.low).c_str(), r.high, valueText(r, 0, r.high).c_str(),
                 r.low, valueText(r, 1, r.low).c_str(), r.high, valueText(r, 1, r.high).c_str(),
                 r.initialRange, formatValue(r.initialValue, style(r)).c_str());
  }

  // The shown value changes when the range bit flips, even though no new raw was written.
  static std::optional<std::string> read(Record& r) {
    return valueText(r, currentScale(r), static_cast<uint32_t>(r.currentRaw));
  }

  static int writeValue(Record& r, uint32_t raw) {
    r.currentRaw = static_cast<int32_t>(raw);
    return vxiWrite(r.slot, 0, valueAddress(r), 16, r.currentRaw);
  }

  static int write(Record& r, const AttrText& text) {
    // A raw needs no scale, so the range register is not read here; a raw outside the limits is
    // clamped, not refused.
    if (isRawText(text.c_str())) {
      auto raw = scanWide(text.c_str());
      if (!raw) return -1;
      return writeValue(r, clampRaw(*raw, r.low, r.high));
    }
    auto value = parseValue(text.c_str(), style(r));
    if (!value) return -1;
    auto raw = valueToRaw(scale(r, currentScale(r)), *value);
    if (!raw) return -1;
    return writeValue(r, *raw);
  }

  static int init(Record& r, const Record* prev) {
    // Calibration and unit are not compared: if only those change, the module is left alone and
    // read() shows the kept raw on the new line.
    if (prev && sameFields(r, *prev, &Record::initialValue, &Record::initialRange, &Record::slot,
                           &Record::channel, &Record::base, &Record::stride, &Record::offset,
                           &Record::rangeChannel, &Record::rangeBase, &Record::rangeOffset,
                           &Record::rangeBit)) {
      r.currentRaw = prev->currentRaw;
      return 0;
    }
    // The word is read first so that only one bit changes: with rangeBit 3 and initialRange 1,
    // 0x0011 becomes 0x0019.
    auto word = readRange(r);
    if (!word) return -1;
    BitField rangeField{r.rangeBit, 1};
    uint32_t range = rangeField.merge(*word, static_cast<uint32_t>(r.initialRange));
    if (vxiWrite(r.slot, 0, rangeAddress(r), 16, static_cast<int>(range)) != 0) return -1;
    // The range has to be written before this, because currentScale() reads it back to choose the
    // line for the initial value.
    auto raw = valueToRaw(scale(r, currentScale(r)), r.initialValue);
    if (!raw) return -1;
    return writeValue(r, *raw);
  }
};

}  // namespace
}  // namespace torva::classes

TORVA_CLASS_PLUGIN(kScaled, torva::classes::Scaled);
