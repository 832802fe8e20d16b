// kSwitch: one multiplexer selection field in a module register, choosing
// which signal of which channel the module routes to one of its test outputs
// (a module-type row such as "a1"). Selections are written and read by name,
// as a pair "a:b" of numbers or as a raw number. Each row carries one live
// selection across the whole process: a new selection first clears the field
// of the register last written through the same row, wherever it lies.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

#include "selection_codes.h"
#include "selections.h"
#include "torva/classes/bits.h"
#include "torva/classes/bus.h"
#include "torva/classes/numbers.h"
#include "torva/classes/plugin.h"
#include "torva/classes/same_fields.h"
#include "vxi.h"

namespace torva::classes {
namespace {

struct SwitchRecord {
  int32_t offset;
  uint8_t slot;
  uint8_t channel;  // also the channel code written into the field
  uint8_t unused1[2];
  int32_t base;
  int32_t stride;
  uint8_t detector;  // 0-23
  uint8_t row;       // module-type row, kNoModuleRow when none matched
  uint8_t shift;     // 0-31
  uint8_t length;    // 0-32
  uint8_t width;     // bus width
  uint8_t unused2[3];
};
static_assert(sizeof(SwitchRecord) == 24);
static_assert(offsetof(SwitchRecord, slot) == 4);
static_assert(offsetof(SwitchRecord, base) == 8);
static_assert(offsetof(SwitchRecord, stride) == 12);
static_assert(offsetof(SwitchRecord, detector) == 16);
static_assert(offsetof(SwitchRecord, width) == 20);

// A copy of the register last written through each row; none while its slot
// is 0.
SwitchRecord activeSelections[kModuleRowCount];

// Registers of the Clover and ADC6414V cards cannot be read back: their value
// is kept here, one word per register (slot and address).
std::map<std::pair<int, uint32_t>, uint32_t> unreadableRegisters;

uint8_t kindOf(const SwitchRecord& r) { return moduleRow(r.row).kind; }

uint32_t addressOf(const SwitchRecord& r) {
  return static_cast<uint32_t>(cardOffset(r.offset, r.channel, r.stride, r.base));
}

bool unreadable(const SwitchRecord& r) { return r.detector == kClover || r.detector == kAdc6414; }

// Detector types whose selections are plain numbers (no list of names).
bool numericType(int detector) {
  return (detector >= 3 && detector <= 18) || (detector >= 20 && detector <= 22);
}

// Germanium and Clover analog outputs: two selections share one 16-bit
// register; the one with shift 0 owns the bits 0x38C7, the other the rest.
constexpr uint32_t kLowHalf = 0x38C7;
constexpr uint32_t kHighHalf = 0xFFFFC738;

bool halfRegister(const SwitchRecord& r) {
  return (r.detector == kGermanium || r.detector == kClover) && kindOf(r) == 0;
}

BitField fieldBits(const SwitchRecord& r) { return {r.shift, r.length}; }

uint32_t ownBits(const SwitchRecord& r) {
  if (halfRegister(r)) return r.shift == 0 ? kLowHalf : kHighHalf;
  return fieldBits(r).mask();
}

std::optional<uint32_t> registerValue(const SwitchRecord& r) {
  if (unreadable(r)) return unreadableRegisters[{r.slot, addressOf(r)}];
  return busRead(r.slot, 0, static_cast<int>(addressOf(r)), r.width);
}

// The module latches a selection reliably only when it is written twice.
int writeRegister(const SwitchRecord& r, uint32_t value) {
  if (unreadable(r)) unreadableRegisters[{r.slot, addressOf(r)}] = value;
  int address = static_cast<int>(addressOf(r));
  vxiWrite(r.slot, 0, address, r.width, static_cast<int>(value));
  return vxiWrite(r.slot, 0, address, r.width, static_cast<int>(value));
}

int clearSelection(const SwitchRecord& r) {
  auto value = registerValue(r);
  if (!value) return -1;
  return writeRegister(r, *value & ~ownBits(r));
}

// "a:b": a group and an entry part (a x 64 for the trigger's digital row).
std::optional<uint32_t> pairValue(const SwitchRecord& r, const char* text) {
  const char* end = nullptr;
  auto a = scanUnsigned(text, &end);
  if (!a || *end != ':') return std::nullopt;
  auto b = scanUnsigned(end + 1);
  if (!b) return std::nullopt;
  unsigned groupShift = r.detector == kTrigger && kindOf(r) == 1 ? 6 : 3;
  return *a << groupShift | *b;
}

// The field value a Write text asks for, decided before anything is touched
// so that a text that cannot be written leaves the row's selection alone.
std::optional<uint32_t> requestedValue(const SwitchRecord& r, const char* text) {
  if (std::strchr(text, ':')) return pairValue(r, text);
  if (isRawText(text) || numericType(r.detector)) return scanUnsigned(text);
  if (r.detector == kUnknownDetector) return std::nullopt;
  const SelectionList* list = selectionList(r.detector, kindOf(r), r.channel);
  if (!list) return std::nullopt;
  // A name the list lacks selects nothing: the field is cleared, which is
  // how "Disconnected" is written.
  auto entry = entryNamed(*list, text);
  if (!entry) return 0u;
  return encodeSelection(*list, *entry, r.channel);
}

// Every dash starts an option: one followed by anything but a letter is bad.
bool hasDashWithoutLetter(const AttrText& text) {
  const char* s = text.c_str();
  for (std::size_t i = 0; i < text.size(); ++i)
    if (s[i] == '-' && !std::isalpha(static_cast<unsigned char>(s[i + 1]))) return true;
  return false;
}

struct Switch {
  using Record = SwitchRecord;

  static int wtAttr(Record& r, const AttrText& text) {
    bool bad = hasDashWithoutLetter(text);
    ScanResult scan = scanOptions(text, "abcdefghijklmnopqrstuvwxyz", [&](char letter,
                                                                            OptionValue& v) {
      switch (letter) {
        case 's':
          r.width = 16;
          r.base = r.stride = 0;
          r.length = 0;
          return store(r.slot, v.slot());
        case 'c': return store(r.channel, v.number());
        case 'o': return store(r.offset, v.number());
        case 'a': return store(r.base, v.number());
        case 'z': return store(r.stride, v.number());
        case 'b': return store(r.shift, v.numberUpTo(31));
        case 'l': return store(r.length, v.numberUpTo(32));
        case 'w': return store(r.width, v.numberUpTo(32));
        case 'd':
          r.detector = static_cast<uint8_t>(detectorTypeNamed(v.word()));
          return r.detector == kUnknownDetector || kindOf(r) == kNoListKind ? Step::bad
                                                                             : Step::taken;
        case 'm':
          r.row = static_cast<uint8_t>(moduleRowNamed(v.word()));
          return r.row == kNoModuleRow ? Step::bad : Step::taken;
        case 'p': return Step::taken;
        default: return Step::bad;
      }
    });
    return scan == ScanResult::ok && !bad ? 0 : -1;
  }

  static std::string rdAttr(const Record& r) {
    const char* row = moduleRow(r.row).name;
    return textf("-s%d -c%d -o0x%04x -w%d -l%d -b%d -d%s -m%s", r.slot, r.channel,
                 static_cast<unsigned>(r.offset), r.width, r.length, r.shift,
                 detectorName(r.detector), row ? row : "");
  }

  static int write(Record& r, const AttrText& text) {
    auto requested = requestedValue(r, text.c_str());
    if (!requested) return -1;
    SwitchRecord& active = activeSelections[r.row < kModuleRowCount ? r.row : kNoModuleRow];
    if (active.slot != 0 && clearSelection(active) != 0) {
      // The previous selection's module cannot be reached (gone from the
      // crate, say): forget it, so the row is not blocked for good.
      active = SwitchRecord{};
      return -1;
    }
    active = r;
    auto value = registerValue(r);
    if (!value) return -1;
    uint32_t bits = ownBits(r);
    uint32_t placed =
        halfRegister(r) ? *requested : fieldBits(r).merge(0, *requested);
    return writeRegister(r, (*value & ~bits) | (placed & bits));
  }

  static std::optional<std::string> read(Record& r) {
    auto value = registerValue(r);
    if (!value) return std::nullopt;
    uint32_t f = fieldBits(r).extract(*value);
    if (numericType(r.detector)) return textf("%d", static_cast<int>(f));
    const SelectionList* list = selectionList(r.detector, kindOf(r), r.channel);
    if (!list) return std::nullopt;
    auto entry = decodeSelection(*list, f, r.channel, r.shift);
    const char* name = entry ? entryName(*list, *entry) : nullptr;
    return name ? name : "Disconnected";
  }

  static int init(Record& r, const Record* prev) {
    if (prev && sameFields(r, *prev, &Record::slot, &Record::channel, &Record::base,
                           &Record::stride, &Record::offset, &Record::shift, &Record::detector,
                           &Record::row))
      return 0;
    return clearSelection(r);
  }
};

}  // namespace
}  // namespace torva::classes

TORVA_CLASS_PLUGIN(kSwitch, torva::classes::Switch);
