// kBitField: a bit field of one module register shown as a number, with
// inversion, a read-clear mode that accumulates, and writes that may skip
// the going check. The class most of the configuration's registers use.
#include <cstddef>
#include <cstdint>

#include "torva/classes/access.h"
#include "torva/classes/field_register.h"
#include "torva/classes/numbers.h"
#include "torva/classes/plugin.h"
#include "torva/classes/strided_address.h"

namespace torva::classes {
namespace {

struct BitFieldRecord {
  int32_t shadow;  // the word last written; the accumulated field in "rc"
  int32_t initial;
  int32_t channel;
  int32_t base;
  int32_t stride;
  int32_t writeOffset;
  int32_t readOffset;
  uint8_t hasInitial;
  uint8_t slot;
  uint8_t width;
  uint8_t invert;
  uint8_t access;
  uint8_t shift;
  uint8_t length;
  char format;  // 'd', or hexadecimal
  uint8_t noInhibit;
};
static_assert(sizeof(BitFieldRecord) == 40);
static_assert(offsetof(BitFieldRecord, hasInitial) == 28);
static_assert(offsetof(BitFieldRecord, format) == 35);
static_assert(offsetof(BitFieldRecord, noInhibit) == 36);

struct BitFieldClass {
  using Record = BitFieldRecord;

  // The register as the field sees it: complemented within its width when
  // the register is inverted.
  static std::optional<uint32_t> readWord(const Record& r) {
    auto word = busRead(r.slot, 0, readAddressOf(r), r.width);
    if (word && r.invert) *word = ~*word & lowBits(r.width);
    return word;
  }

  // Places value in the field (over the module's other bits with
  // keepOthers) and writes the word, complemented when the register is
  // inverted.
  static int writeField(Record& r, uint32_t value, bool keepOthers, bool noInhibit) {
    return writeFieldWord(r, value, keepOthers, [&] { return readWord(r); }, [&](uint32_t word) {
      if (r.invert) word = ~word;
      auto write = noInhibit ? vxiWriteNI : vxiWrite;
      return write(r.slot, 0, writeAddressOf(r), r.width, static_cast<int>(word));
    });
  }

  static int wtAttr(Record& r, const AttrText& text) {
    ScanResult scan = scanOptions(text, "abcfgilNoOpswz", [&](char letter, OptionValue& v) {
      if (auto step = readFieldOption(letter, v, r)) return *step;
      if (auto step = readAddressTerm(letter, v, r)) return *step;
      switch (letter) {
        case 's':
          r.invert = 0;
          return readSlotResettingAddress(v, r);
        case 'w': return store(r.width, v.width());
        case 'p': return store(r.access, v.access(kAllAccessNames));
        case 'g': {
          char c = v.first();
          if (c != '0' && c != '1') return Step::bad;
          r.invert = static_cast<uint8_t>(c - '0');
          return Step::taken;
        }
        case 'f': return readFormat(v, r.format);
        case 'i': return readFlaggedNumber(v, r.initial, r.hasInitial);
        case 'N': r.noInhibit = v.onOff(); return Step::taken;
        default: return Step::taken;
      }
    });
    return scan == ScanResult::ok ? 0 : -1;
  }

  static std::string rdAttr(const Record& r) {
    std::string text =
        textf("-s%d -c%d -a0x%06x -z0x%04x -o0x%06x -O0x%06x -w%d -g%d -p%s -l%d -b%d", r.slot,
              r.channel, r.base, r.stride, r.writeOffset, r.readOffset, r.width, r.invert,
              accessName(r.access), r.length, r.shift);
    text += formatAndInitialText(r);
    if (r.noInhibit) text += " -N";
    return text;
  }

  static std::optional<std::string> read(Record& r) {
    uint32_t word = static_cast<uint32_t>(r.shadow);
    if (r.access != kWriteOnly) {
      auto module = readWord(r);
      if (!module) return std::nullopt;
      word = *module;
    }
    uint32_t value = fieldOf(r).extract(word);
    if (r.access == kReadClear) {
      r.shadow = static_cast<int32_t>(static_cast<uint32_t>(r.shadow) | value);
      value = static_cast<uint32_t>(r.shadow);
    }
    return fieldText(value, r.format, fieldDigits(r.length, r.width));
  }

  static int write(Record& r, const AttrText& text) {
    if (r.access == kReadOnly) return -1;
    if (r.access == kReadClear) {
      r.shadow = 0;
      return 0;
    }
    auto value = scanInt(text.c_str());
    if (!value) return -1;
    return writeField(r, static_cast<uint32_t>(*value), writeKeepsOthers(r), r.noInhibit);
  }

  static int init(Record& r, const Record* prev) {
    if (r.access == kReadOnly || !r.hasInitial) return -1;
    if (prev && sameInitialField(r, *prev)) {
      r.shadow = prev->shadow;
      return 0;
    }
    if (r.access == kReadClear) {
      r.shadow = 0;
      return 0;
    }
    return writeField(r, static_cast<uint32_t>(r.initial), r.access == kReadWrite, false);
  }
};

}  // namespace
}  // namespace torva::classes

TORVA_CLASS_PLUGIN(kBitField, torva::classes::BitFieldClass);
