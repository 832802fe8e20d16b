// kDrain: tells whether a module FIFO is empty, and empties it on a write.
#include <cstddef>
#include <cstdint>

#include "torva/classes/bits.h"
#include "torva/classes/bus.h"
#include "torva/classes/plugin.h"

namespace torva::classes {
namespace {

struct DrainRecord {
  uint32_t unused;
  uint8_t slot;
  uint16_t dataOffset;
  uint16_t statusOffset;
  uint8_t statusBit;  // set while the FIFO holds data
};
static_assert(sizeof(DrainRecord) == 12);
static_assert(offsetof(DrainRecord, dataOffset) == 6);
static_assert(offsetof(DrainRecord, statusBit) == 10);

constexpr uint32_t kMostOffset = 4096;
// A write reads at most this many words, so a FIFO that never empties (or a
// module that keeps filling it) cannot hold the server.
constexpr int kMostWords = 512;

struct Drain {
  using Record = DrainRecord;

  // Whether the FIFO holds data; nullopt when the status cannot be read.
  static std::optional<bool> holdsData(const Record& r) {
    auto status = busRead(r.slot, 0, r.statusOffset, 16);
    if (!status) return std::nullopt;
    return (*status & bitAt(r.statusBit)) != 0;
  }

  static int wtAttr(Record& r, const AttrText& text) {
    ScanResult scan = scanOptions(text, "beos", [&](char letter, OptionValue& v) {
      switch (letter) {
        case 's': return store(r.slot, v.slot());
        case 'b': return store(r.statusBit, v.numberUpTo(31));
        case 'e': return store(r.statusOffset, v.numberUpTo(kMostOffset));
        case 'o': return store(r.dataOffset, v.numberUpTo(kMostOffset));
        default: return Step::taken;
      }
    });
    return scan == ScanResult::ok ? 0 : -1;
  }

  static std::string rdAttr(const Record& r) {
    return textf("-s%d -o0x%02x -e0x%02x -b%d", r.slot, r.dataOffset, r.statusOffset,
                 r.statusBit);
  }

  static std::optional<std::string> read(Record& r) {
    auto full = holdsData(r);
    if (!full) return std::nullopt;
    return std::string(*full ? "0" : "1");
  }

  static int write(Record& r, const AttrText& text) {
    if (text.size() == 0) return 0;
    for (int i = 0; i < kMostWords; ++i) {
      auto full = holdsData(r);
      if (!full) return -1;
      if (!*full) break;
      if (!busRead(r.slot, 0, r.dataOffset, 32)) return -1;
    }
    return 0;
  }

  static int init(Record&, const Record*) { return 0; }
};

}  // namespace
}  // namespace torva::classes

TORVA_CLASS_PLUGIN(kDrain, torva::classes::Drain);
