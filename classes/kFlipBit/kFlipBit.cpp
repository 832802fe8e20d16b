// kFlipBit: a one-bit state of a module driven through set and reset
// strobes (state 1 writes a word with only the set bit, state 0 one with
// only the reset bit) and read back from a status bit, in the slot's A16
// configuration space or its A24 memory.
#include <cstddef>
#include <cstdint>

#include "torva/classes/access.h"
#include "torva/classes/address_options.h"
#include "torva/classes/bits.h"
#include "torva/classes/bus.h"
#include "torva/classes/numbers.h"
#include "torva/classes/plugin.h"
#include "torva/classes/same_fields.h"

namespace torva::classes {
namespace {

// readWord and strobe test for kA24 alone, so a bus holding any other value takes the A16 path.
// The channel matters on A24 only: the A16 calls do not take one.
enum Bus : uint8_t { kA16 = 0, kA24 = 1 };

struct FlipBitRecord {
  int32_t state;  // the state last written
  int32_t initialState;
  // While this is zero, init refuses the record and rdAttr leaves out -i.
  uint8_t hasInitial;
  uint8_t slot;
  uint8_t bus;
  uint8_t channel;
  uint8_t offset;
  uint8_t width;
  uint8_t access;
  uint8_t setBit;
  uint8_t resetBit;
  uint8_t statusBit;
  uint8_t noInhibit;  // kept and shown only
};
// The asserts pin the layout: two 4-byte integers, then single bytes at offsets 8 to 18, padded to
// 20. Adding or reordering fields stops the build.
static_assert(sizeof(FlipBitRecord) == 20);
static_assert(offsetof(FlipBitRecord, hasInitial) == 8);
static_assert(offsetof(FlipBitRecord, noInhibit) == 18);

struct FlipBit {
  using Record = FlipBitRecord;

  static std::optional<uint32_t> readWord(const Record& r) {
    return r.bus == kA24 ? busRead(r.slot, r.channel, r.offset, r.width)
                         : busShortRead(r.slot, r.offset, r.width);
  }

  // Any nonzero state picks the set bit: with setBit 3 and resetBit 4, states 1 and 7 both write
  // 0x08, and state 0 writes 0x10. The state is stored before the bus access, so it stays changed
  // even when the write fails.
  static int strobe(Record& r, int32_t state) {
    r.state = state;
    auto word = static_cast<int>(bitAt(state ? r.setBit : r.resetBit));
    return r.bus == kA24 ? vxiWrite(r.slot, r.channel, r.offset, r.width, word)
                         : vxiShortWrite(r.slot, r.offset, r.width, word);
  }

  static int wtAttr(Record& r, const AttrText& text) {
    ScanResult scan = scanOptions(text, "ciNopsvwxyz", [&](char letter, OptionValue& v) {
      switch (letter) {
        case 's': return store(r.slot, v.slot());
        case 'c': return readChannel(v, r.channel);
        case 'o': return readPortOffset(v, r.channel, r.offset);
        case 'w': return store(r.width, v.width());
        case 'p': return store(r.access, v.access(kAllAccessNames));
        // The limit of 31 on the three bit numbers keeps them inside a 32-bit word; read shifts by
        // statusBit, and a shift of 32 or more would be undefined.
        case 'x': return store(r.setBit, v.numberUpTo(31));
        case 'y': return store(r.resetBit, v.numberUpTo(31));
        case 'z': return store(r.statusBit, v.numberUpTo(31));
        case 'v': {
          std::string_view bus = v.word();  // "a16" or "a24": the digit after the letter
          // Only the second character decides: '1' gives A16, '2' gives A24. The size test comes
          // first so that a one-letter word is refused, not indexed past its end.
          if (bus.size() < 2 || (bus[1] != '1' && bus[1] != '2')) return Step::bad;
          r.bus = bus[1] == '1' ? kA16 : kA24;
          return Step::taken;
        }
        case 'i': return readFlaggedNumber(v, r.initialState, r.hasInitial);
        case 'N': r.noInhibit = v.onOff(); return Step::taken;
        default: return Step::taken;
      }
    });
    return scan == ScanResult::ok ? 0 : -1;
  }

  static std::string rdAttr(const Record& r) {
    std::string text = textf("-s%d -c%d -o0x%02x -w%d -p%s  -x%d -y%d -z%d", r.slot, r.channel,
                             r.offset, r.width, accessName(r.access), r.setBit, r.resetBit,
                             r.statusBit);
    if (r.hasInitial) text += textf(" -i%d", r.initialState);
    text += r.bus == kA24 ? " -vA24" : " -vA16";
    if (r.noInhibit) text += " -N";
    return text;
  }

  static std::optional<std::string> read(Record& r) {
    auto word = r.access == kWriteOnly ? static_cast<uint32_t>(r.state) : readWord(r);
    if (!word) return std::nullopt;
    // A word of 0x20 with statusBit 5 gives "1"; the other bits are masked off.
    return textf("%u", (*word >> r.statusBit) & 1u);
  }

  // A read-only record or a text without a number is refused before strobe runs, so neither the
  // stored state nor the module changes.
  static int write(Record& r, const AttrText& text) {
    if (r.access == kReadOnly) return -1;
    auto state = scanInt(text.c_str());
    if (!state) return -1;
    return strobe(r, *state);
  }

  static int init(Record& r, const Record* prev) {
    if (r.access == kReadOnly || !r.hasInitial) return -1;
    // When these fields match the previous record, its state is carried over and the module is not
    // strobed again. Access and noInhibit are not compared, so a change in those alone causes no
    // write.
    if (prev && sameFields(r, *prev, &Record::initialState, &Record::slot, &Record::channel,
                           &Record::offset, &Record::width, &Record::setBit, &Record::resetBit,
                           &Record::statusBit, &Record::bus)) {
      r.state = prev->state;
      return 0;
    }
    // This test comes after the comparison, so a read-clear record can take over an unchanged
    // predecessor's state but is not strobed from here.
    if (r.access == kReadClear) return -1;
    return strobe(r, r.initialState);
  }
};

}  // namespace
}  // namespace torva::classes

TORVA_CLASS_PLUGIN(kFlipBit, torva::classes::FlipBit);
