// kSpecSlot: the spectrum index a readout module histograms a parameter
// into, held in a bit field of a module register (bits 16-31 unless told
// otherwise). The index may be written as a number or as a parameter name.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "speclookup.h"
#include "torva/classes/access.h"
#include "torva/classes/field_register.h"
#include "torva/classes/numbers.h"
#include "torva/classes/plugin.h"
#include "torva/classes/strided_address.h"

namespace torva::classes {
namespace {

struct SpecSlotRecord {
  int32_t shadow;  // the word last written
  int32_t initial;
  int32_t channel;
  int32_t base;
  int32_t stride;
  int32_t writeOffset;
  int32_t readOffset;
  uint8_t slot;
  uint8_t width;
  uint8_t shift;
  uint8_t length;
  uint8_t access;
};
static_assert(sizeof(SpecSlotRecord) == 36);
static_assert(offsetof(SpecSlotRecord, slot) == 28);
static_assert(offsetof(SpecSlotRecord, access) == 32);

// A spectrum index: a number when the text begins with a decimal digit,
// otherwise a parameter name; nullopt when it is neither. "-1" is the index
// of no spectrum, 0xFFFF in the field.
std::optional<int32_t> spectrumIndex(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  if (text == "-1") return -1;
  std::string copy(text);
  if (!copy.empty() && std::isdigit(static_cast<unsigned char>(copy.front())))
    return scanInt(copy.c_str());
  int index = sasSpecLookup(copy.c_str());
  if (index < 0) return std::nullopt;
  return index;
}

struct SpecSlot {
  using Record = SpecSlotRecord;

  // Places value in the field (merged into the module's word in "rw"),
  // keeps the word as the shadow and writes it.
  static int writeField(Record& r, uint32_t value) {
    return writeFieldWord(
        r, value, writeKeepsOthers(r),
        [&] { return busRead(r.slot, 0, readAddressOf(r), r.width); },
        [&](uint32_t word) {
          return vxiWrite(r.slot, 0, writeAddressOf(r), r.width, static_cast<int>(word));
        });
  }

  static int wtAttr(Record& r, const AttrText& text) {
    ScanResult scan = scanOptions(text, "abcilOopswz", [&](char letter, OptionValue& v) {
      if (auto step = readFieldOption(letter, v, r)) return *step;
      if (auto step = readAddressTerm(letter, v, r)) return *step;
      switch (letter) {
        case 's':
          r.length = 16;
          r.shift = 16;
          r.access = kWriteOnly;
          return readSlotResettingAddress(v, r);
        case 'w': {
          char c = v.first();
          if (c != '1' && c != '3') return Step::bad;
          return store(r.width, v.width());
        }
        case 'p': return store(r.access, v.access(kAllAccessNames));
        case 'i': return store(r.initial, spectrumIndex(v.word()));
        default: return Step::taken;
      }
    });
    return scan == ScanResult::ok ? 0 : -1;
  }

  static std::string rdAttr(const Record& r) {
    return textf("-s%d -c%d -a0x%06x -z0x%04x -o0x%06x -O0x%06x -w%d -p%s -l%d -b%d -i0x%04x",
                 r.slot, r.channel, r.base, r.stride, r.writeOffset, r.readOffset, r.width,
                 accessName(r.access), r.length, r.shift, r.initial);
  }

  static std::optional<std::string> read(Record& r) {
    auto word = r.access == kWriteOnly ? static_cast<uint32_t>(r.shadow)
                                       : busRead(r.slot, 0, readAddressOf(r), r.width);
    if (!word) return std::nullopt;
    return textf("0x%04x", fieldOf(r).extract(*word));
  }

  static int write(Record& r, const AttrText& text) {
    auto index = spectrumIndex({text.c_str(), text.size()});
    if (!index) return -1;
    return writeField(r, static_cast<uint32_t>(*index));
  }

  static int init(Record& r, const Record* prev) {
    if (prev && sameInitialField(r, *prev)) {
      r.shadow = prev->shadow;
      return 0;
    }
    return writeField(r, static_cast<uint32_t>(r.initial));
  }
};

}  // namespace
}  // namespace torva::classes

TORVA_CLASS_PLUGIN(kSpecSlot, torva::classes::SpecSlot);
