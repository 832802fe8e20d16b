// kWord16: a bit field of a register in the slot's A16 configuration space;
// the configuration uses it for the VXI header registers of every module.
#include <cstddef>
#include <cstdint>

#include "torva/classes/access.h"
#include "torva/classes/field_register.h"
#include "torva/classes/numbers.h"
#include "torva/classes/plugin.h"
#include "torva/classes/same_fields.h"

namespace torva::classes {
namespace {

struct Word16Record {
  int32_t shadow;  // the word last written
  int32_t initial;
  uint8_t hasInitial;
  uint8_t slot;
  uint8_t offset;  // in the A16 configuration registers
  uint8_t width;
  uint8_t access;
  uint8_t shift;
  uint8_t length;
  char format;  // 'd', or hexadecimal
};
static_assert(sizeof(Word16Record) == 16);
static_assert(offsetof(Word16Record, hasInitial) == 8);
static_assert(offsetof(Word16Record, format) == 15);

// 64 is accepted, though the access then fails: configuration offsets are 0-63.
constexpr uint32_t kMostOffset = 64;

struct Word16 {
  using Record = Word16Record;

  static std::optional<uint32_t> readWord(const Record& r) {
    return busShortRead(r.slot, r.offset, r.width);
  }

  // Places value in the field, keeping the module's other bits when asked.
  static int writeField(Record& r, uint32_t value, bool keepOthers) {
    return writeFieldWord(r, value, keepOthers, [&] { return readWord(r); }, [&](uint32_t word) {
      return vxiShortWrite(r.slot, r.offset, r.width, static_cast<int>(word));
    });
  }

  static int wtAttr(Record& r, const AttrText& text) {
    ScanResult scan = scanOptions(text, "bfilopsw", [&](char letter, OptionValue& v) {
      if (auto step = readFieldOption(letter, v, r)) return *step;
      switch (letter) {
        case 's': return store(r.slot, v.slot());
        case 'o': return store(r.offset, v.numberUpTo(kMostOffset));
        case 'w': return store(r.width, v.width());
        case 'p': return store(r.access, v.access(kPlainAccessNames));
        case 'f': return readFormat(v, r.format);
        case 'i': return readFlaggedNumber(v, r.initial, r.hasInitial);
        default: return Step::taken;
      }
    });
    return scan == ScanResult::ok ? 0 : -1;
  }

  static std::string rdAttr(const Record& r) {
    return textf("-s%d -o0x%02x -w%d -p%s -l%d -b%d", r.slot, r.offset, r.width,
                 accessName(r.access), r.length, r.shift) +
           formatAndInitialText(r);
  }

  static std::optional<std::string> read(Record& r) {
    auto word = r.access == kWriteOnly ? static_cast<uint32_t>(r.shadow) : readWord(r);
    if (!word) return std::nullopt;
    return fieldText(fieldOf(r).extract(*word), r.format, fieldDigits(r.length, r.width));
  }

  static int write(Record& r, const AttrText& text) {
    if (r.access == kReadOnly) return -1;
    auto value = scanInt(text.c_str());
    if (!value) return -1;
    return writeField(r, static_cast<uint32_t>(*value), writeKeepsOthers(r));
  }

  static int init(Record& r, const Record* prev) {
    if (r.access == kReadOnly || !r.hasInitial) return -1;
    if (prev && sameFields(r, *prev, &Record::initial, &Record::slot, &Record::offset,
                           &Record::width, &Record::length, &Record::shift)) {
      r.shadow = prev->shadow;
      return 0;
    }
    return writeField(r, static_cast<uint32_t>(r.initial), r.access == kReadWrite);
  }
};

}  // namespace
}  // namespace torva::classes

TORVA_CLASS_PLUGIN(kWord16, torva::classes::Word16);
