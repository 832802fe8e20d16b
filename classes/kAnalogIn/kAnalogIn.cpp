// kAnalogIn: the monitor ADC of the module in slot 0. Read starts
// conversions, averages a number of samples and shows the average as a
// calibrated physical value; the register cannot be written.
#include <cstddef>
#include <cstdint>

#include "torva/classes/bus.h"
#include "torva/classes/plugin.h"
#include "torva/classes/value_options.h"

namespace torva::classes {
namespace {

struct AnalogInRecord {
  double slope;
  double intercept;
  uint32_t low;
  uint32_t high;
  uint32_t samples;
  uint8_t unused;
  uint8_t decimals;
  char prefix;
  char unit[kUnitSize];
};
static_assert(sizeof(AnalogInRecord) == 40);
static_assert(offsetof(AnalogInRecord, samples) == 24);
static_assert(offsetof(AnalogInRecord, decimals) == 29);
static_assert(offsetof(AnalogInRecord, unit) == 31);

constexpr int kSlot = 0;
constexpr int kControl = 0x24;
constexpr int kData = 0x26;
constexpr uint32_t kBusy = 0x8000;
// Each sample takes several bus calls; more samples than this would hold the
// server's only thread for too long.
constexpr uint32_t kMostSamples = 1024;
// A converter that stays busy this long is stuck.
constexpr int kMostBusyPolls = 10000;

int writeControl(int value) { return vxiWrite(kSlot, 0, kControl, 16, value); }

std::optional<uint32_t> readData() { return busRead(kSlot, 0, kData, 16); }

// False when the converter stays busy or cannot be read.
bool conversionEnds() {
  for (int poll = 0; poll < kMostBusyPolls; ++poll) {
    auto data = readData();
    if (!data) return false;
    if (!(*data & kBusy)) return true;
  }
  return false;
}

// One conversion: start it, wait while busy, latch and read the result.
std::optional<uint32_t> sample() {
  if (writeControl(1) != 0 || vxiWrite(kSlot, 0, kData, 16, 0) != 0 || writeControl(0) != 0 ||
      !conversionEnds() || writeControl(1) != 0)
    return std::nullopt;
  auto data = readData();
  if (!data) return std::nullopt;
  return *data & 0xFFFFu;
}

struct AnalogIn {
  using Record = AnalogInRecord;
  static constexpr Precision kPrecision = Precision::dual;

  static std::string valueText(const Record& r, uint32_t raw, bool halfUnitUp = false) {
    return valueTextOf(r, kPrecision, raw, halfUnitUp);
  }

  static int wtAttr(Record& r, const AttrText& text) {
    ValueOptions<Record> values(r, kPrecision);
    ScanResult scan = scanOptions(text, "dnqru", [&](char letter, OptionValue& v) {
      if (auto step = values.handle(letter, v)) return *step;
      if (letter == 'n') return store(r.samples, v.numberUpTo(kMostSamples));
      return Step::taken;
    });
    if (r.samples == 0) r.samples = 1;
    bool calibrated = values.finish();
    return scan == ScanResult::ok && calibrated ? 0 : -1;
  }

  static std::string rdAttr(const Record& r) {
    return textf("-n%d -q%s -u%.4s -d%d -r0x%04x:%s,0x%04x:%s", r.samples,
                 prefixText(r.prefix).c_str(), r.unit, r.decimals, r.low,
                 valueText(r, r.low).c_str(), r.high, valueText(r, r.high).c_str());
  }

  static std::optional<std::string> read(Record& r) {
    uint32_t samples = r.samples ? r.samples : 1;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < samples; ++i) {
      auto data = sample();
      if (!data) return std::nullopt;
      sum += *data;
    }
    return valueText(r, static_cast<uint32_t>(sum / samples), true);
  }

  static int write(Record&, const AttrText&) { return 0; }
  static int init(Record&, const Record*) { return 0; }
};

}  // namespace
}  // namespace torva::classes

TORVA_CLASS_PLUGIN(kAnalogIn, torva::classes::AnalogIn);
