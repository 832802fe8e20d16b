// kLocator: shows the two bus addresses the crate scan found for a slot
// (its memory base and its configuration-register base).
#include <cstdint>

#include "torva/classes/bus.h"
#include "torva/classes/plugin.h"

namespace torva::classes {
namespace {

struct LocatorRecord {
  int32_t slot;
};
static_assert(sizeof(LocatorRecord) == 4);

struct Locator {
  using Record = LocatorRecord;

  static int wtAttr(Record& r, const AttrText& text) {
    ScanResult scan = scanOptions(text, "s", [&](char, OptionValue& v) {
      return store(r.slot, v.slot());
    });
    return scan == ScanResult::ok ? 0 : -1;
  }

  static std::string rdAttr(const Record& r) { return textf("-s%d", r.slot); }

  static std::optional<std::string> read(Record& r) {
    return textf("0x%08x  0x%08x", rmAddress(r.slot), rmShortAddress(r.slot));
  }

  static int write(Record&, const AttrText&) { return -1; }
  static int init(Record&, const Record*) { return -1; }
};

}  // namespace
}  // namespace torva::classes

TORVA_CLASS_PLUGIN(kLocator, torva::classes::Locator);
