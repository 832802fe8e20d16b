// kAnalogOut: a calibrated setting in one module register of 8, 16 or 32
// bits (a DAC level, a discriminator threshold), read and written as a
// physical value or as a raw "0x" number.
#include <cstddef>
#include <cstdint>

#include "torva/classes/access.h"
#include "torva/classes/bus.h"
#include "torva/classes/plugin.h"
#include "torva/classes/same_fields.h"
#include "torva/classes/strided_address.h"
#include "torva/classes/value_options.h"

namespace torva::classes {
namespace {

// wtAttr fills the settings, init and write set lastRaw, and read, write and init all work out the
// bus address from the fields kept here.
struct AnalogOutRecord {
  double slope;
  double intercept;
  uint32_t low;
  uint32_t high;
  uint32_t initialRaw;
  uint32_t lastRaw;  // the raw last written: "wo" registers answer from it
  int32_t channel;
  int32_t base;
  int32_t stride;
  int32_t offset;
  uint8_t slot;
  uint8_t width;
  uint8_t access;
  uint8_t decimals;
  char prefix;
  char unit[kUnitSize];
};
// A field added, moved or resized so that these figures shift stops the build.
static_assert(sizeof(AnalogOutRecord) == 64);
static_assert(offsetof(AnalogOutRecord, low) == 16);
static_assert(offsetof(AnalogOutRecord, channel) == 32);
static_assert(offsetof(AnalogOutRecord, slot) == 48);
static_assert(offsetof(AnalogOutRecord, unit) == 53);

struct AnalogOut {
  using Record = AnalogOutRecord;
  static constexpr Precision kPrecision = Precision::dual;

  static ValueStyle style(const Record& r) { return styleOf(r, kPrecision); }

  static int address(const Record& r) { return cardOffset(r.offset, r.channel, r.stride, r.base); }

  static std::string valueText(const Record& r, uint32_t raw) {
    return valueTextOf(r, kPrecision, raw);
  }

  // Each letter is offered first to the calibration options, then to the address terms, and only
  // then to the switch; a listed letter that none of them claims is accepted without effect.
  static int wtAttr(Record& r, const AttrText& text) {
    ValueOptions<Record> values(r, kPrecision);
    ScanResult scan = scanOptions(text, "acdiopqrsuwz", [&](char letter, OptionValue& v) {
      if (auto step = values.handle(letter, v)) return *step;
      if (auto step = readAddressTerm(letter, v, r)) return *step;
      switch (letter) {
        case 's': return readSlotResettingAddress(v, r);
        case 'o': return store(r.offset, v.number());
        case 'w': return store(r.width, v.width());
        case 'p': return store(r.access, v.access(kPlainAccessNames));
        default: return Step::taken;
      }
    });
    // finish is called before the scan result is tested, so it runs even after a bad option, and
    // either failure gives -1.
    bool calibrated = values.finish();
    return scan == ScanResult::ok && calibrated ? 0 : -1;
  }

  static std::string rdAttr(const Record& r) {
    // One hexadecimal digit shows four bits, so a 16-bit register prints its limits with 4 digits
    // and an 8-bit one with 2.
    int digits = r.width / 4;
    return textf("-s%d -c%d -a0x%06x -z0x%04x -o0x%06x  -w%d -p%s -q%s -u%.4s -d%d "
                 "-r=0x%0*x:%s,0x%0*x:%s -i%s",
                 r.slot, r.channel, r.base, r.stride, r.offset, r.width, accessName(r.access),
                 prefixText(r.prefix).c_str(), r.unit, r.decimals,
                 digits, r.low, valueText(r, r.low).c_str(), digits, r.high,
                 valueText(r, r.high).c_str(), valueText(r, r.initialRaw).c_str());
  }

  static std::optional<std::string> read(Record& r) {
    // A write-only register is answered from lastRaw without a bus call.
    if (r.access == kWriteOnly) return valueText(r, r.lastRaw);
    auto raw = busRead(r.slot, 0, address(r), r.width);
    if (!raw) return std::nullopt;
    return valueText(r, *raw);
  }

  static int write(Record& r, const AttrText& text) {
    if (r.access == kReadOnly) return -1;
    // Text that does not convert returns -1 before lastRaw or the module is touched.
    auto raw = rawFromText(text.c_str(), calibrationOf(r), style(r));
    if (!raw) return -1;
    r.lastRaw = *raw;
    return vxiWrite(r.slot, 0, address(r), r.width, static_cast<int>(r.lastRaw));
  }

  static int init(Record& r, const Record* prev) {
    if (r.access == kReadOnly) return -1;
    // With the same initial raw, address and width as before, the module is left alone and lastRaw
    // is carried over. If initialRaw is 100 and 250 was written since, lastRaw stays 250; were
    // initialRaw now 120, then 120 would be written. Access is not compared, so changing only that
    // between writable modes causes no bus write.
    if (prev && sameFields(r, *prev, &Record::initialRaw, &Record::slot, &Record::channel,
                           &Record::base, &Record::stride, &Record::offset, &Record::width)) {
      r.lastRaw = prev->lastRaw;
      return 0;
    }
    r.lastRaw = r.initialRaw;
    return vxiWrite(r.slot, 0, address(r), r.width, static_cast<int>(r.lastRaw));
  }
};

}  // namespace
}  // namespace torva::classes

TORVA_CLASS_PLUGIN(kAnalogOut, torva::classes::AnalogOut);
