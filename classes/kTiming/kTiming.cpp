// kTiming: delay and width settings that modules keep as single bytes packed
// two to a 16-bit register. The bus takes whole words, so the library keeps a
// shadow of every slot's byte registers and writes the word holding the byte.
#include <array>
#include <cstddef>
#include <cstdint>

#include "torva/classes/bus.h"
#include "torva/classes/plugin.h"
#include "torva/classes/same_fields.h"
#include "torva/classes/value_options.h"

namespace torva::classes {
namespace {

struct TimingRecord {
  float slope;
  float intercept;
  uint8_t low;
  uint8_t high;
  uint8_t initialRaw;
  uint8_t slot;
  uint8_t byteAddress;
  uint8_t decimals;
  char prefix;
  char unit[kUnitSize];
};
static_assert(sizeof(TimingRecord) == 20);
static_assert(offsetof(TimingRecord, low) == 8);
static_assert(offsetof(TimingRecord, byteAddress) == 12);
static_assert(offsetof(TimingRecord, unit) == 15);

constexpr int kSlots = 13;
constexpr uint32_t kByteAddresses = 256;
// Byte addresses 256-4096 were once accepted and end the attribute text.
constexpr uint32_t kLargestAddress = 4096;

// What every slot's byte registers hold, as last written by this process;
// shared by all registers of the class and kept across database rebuilds.
std::array<std::array<uint8_t, kByteAddresses>, kSlots> shadow{};

struct Timing {
  using Record = TimingRecord;
  static constexpr Precision kPrecision = Precision::single;

  static ValueStyle style(const Record& r) { return styleOf(r, kPrecision); }

  static std::string valueText(const Record& r, uint32_t raw) {
    return valueTextOf(r, kPrecision, raw);
  }

  // Puts the byte in the shadow and writes the word that holds it.
  static int writeByte(const Record& r, uint8_t byte) {
    auto& bytes = shadow[r.slot];
    bytes[r.byteAddress] = byte;
    unsigned even = r.byteAddress & 0xFEu;
    int word = bytes[even] | bytes[even + 1] << 8;
    return vxiWrite(r.slot, 0, static_cast<int>(even), 16, word);
  }

  static int wtAttr(Record& r, const AttrText& text) {
    ValueOptions<Record> values(r, kPrecision);
    ScanResult scan = scanOptions(text, "dioqrsu", [&](char letter, OptionValue& v) {
      if (auto step = values.handle(letter, v)) return *step;
      switch (letter) {
        case 's': return store(r.slot, v.slot());
        case 'o': {
          auto address = v.numberUpTo(kLargestAddress);
          if (!address) return Step::bad;
          if (*address >= kByteAddresses) return Step::stop;
          r.byteAddress = static_cast<uint8_t>(*address);
          return Step::taken;
        }
        default: return Step::taken;
      }
    });
    if (scan == ScanResult::stopped) return -1;
    bool calibrated = values.finish();
    return scan == ScanResult::ok && calibrated ? 0 : -1;
  }

  static std::string rdAttr(const Record& r) {
    return textf("-s%d -o0x%02x -q%s -u%.4s -d%d -r0x%0*x:%s,0x%0*x:%s -i%s", r.slot,
                 r.byteAddress, prefixText(r.prefix).c_str(), r.unit, r.decimals, 4, r.low,
                 valueText(r, r.low).c_str(), 4, r.high, valueText(r, r.high).c_str(),
                 valueText(r, r.initialRaw).c_str());
  }

  static std::optional<std::string> read(Record& r) {
    return valueText(r, shadow[r.slot][r.byteAddress]);
  }

  static int write(Record& r, const AttrText& text) {
    auto raw = rawFromText(text.c_str(), calibrationOf(r), style(r));
    if (!raw) return -1;
    return writeByte(r, static_cast<uint8_t>(*raw));
  }

  static int init(Record& r, const Record* prev) {
    if (prev && sameFields(r, *prev, &Record::initialRaw, &Record::slot, &Record::byteAddress))
      return 0;
    return writeByte(r, r.initialRaw);
  }
};

}  // namespace
}  // namespace torva::classes

TORVA_CLASS_PLUGIN(kTiming, torva::classes::Timing);
