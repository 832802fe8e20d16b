// kQueuePort: a raw word at a module port (the FIFO test ports), read and
// written as it is; refused while acquisition is going.
#include <cstddef>
#include <cstdint>

#include "torva/classes/access.h"
#include "torva/classes/address_options.h"
#include "torva/classes/bits.h"
#include "torva/classes/bus.h"
#include "torva/classes/numbers.h"
#include "torva/classes/plugin.h"

namespace torva::classes {
namespace {

// wtAttr() fills this record from the options, and read() and write() turn it into one bus access
// of the chosen width; both refuse while vxiGoing() holds for the slot. No word is kept here, so a
// read() that is allowed goes to the module.
struct QueuePortRecord {
  uint32_t unused;
  uint8_t slot;
  uint8_t channel;
  uint8_t offset;
  uint8_t width;
  uint8_t access;
  char format;  // 'd', or hexadecimal
};
// Ten bytes of fields, padded to 12 by the alignment of the leading uint32_t.
static_assert(sizeof(QueuePortRecord) == 12);
static_assert(offsetof(QueuePortRecord, slot) == 4);
static_assert(offsetof(QueuePortRecord, format) == 9);

struct QueuePort {
  using Record = QueuePortRecord;

  // Options go straight into r, so after a -1 those handled before the failure may already be
  // stored.
  static int wtAttr(Record& r, const AttrText& text) {
    ScanResult scan = scanOptions(text, "cfopsw", [&](char letter, OptionValue& v) {
      switch (letter) {
        case 's': return store(r.slot, v.slot());
        case 'c': return readChannel(v, r.channel);
        // The channel is passed along with the offset, so the outcome can depend on a -c already
        // handled; rdAttr() writes -c first.
        case 'o': return readPortOffset(v, r.channel, r.offset);
        case 'w': return store(r.width, v.width());
        case 'p': return store(r.access, v.access(kPlainAccessNames));
        case 'f': return readFormat(v, r.format);
        default: return Step::taken;
      }
    });
    return scan == ScanResult::ok ? 0 : -1;
  }

  static std::string rdAttr(const Record& r) {
    return textf("-s%d -c%d -o0x%02x -w%d -p%s -f%c", r.slot, r.channel, r.offset, r.width,
                 accessName(r.access), r.format == 'd' ? 'd' : 'x');
  }

  static std::optional<std::string> read(Record& r) {
    if (r.access == kWriteOnly || vxiGoing(r.slot)) return std::nullopt;
    auto word = busRead(r.slot, r.channel, r.offset, r.width);
    if (!word) return std::nullopt;
    return fieldText(*word, r.format, fieldDigits(0, r.width));
  }

  static int write(Record& r, const AttrText& text) {
    if (r.access == kReadOnly || vxiGoing(r.slot)) return -1;
    // A text without a number writes 0: a test port takes any word.
    return vxiWrite(r.slot, r.channel, r.offset, r.width, scanInt(text.c_str()).value_or(0));
  }

  // Loading touches no register: the port changes only through write().
  static int init(Record&, const Record*) { return 0; }
};

}  // namespace
}  // namespace torva::classes

TORVA_CLASS_PLUGIN(kQueuePort, torva::classes::QueuePort);
