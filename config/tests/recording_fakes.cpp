/*
 * Calls from the code under test are recorded in one shared world(), where a test sets up failures
 * beforehand and reads the results afterwards. ersNbAdd appends a register to the pending list and
 * returns its index, which ersRegNewAttr needs to attach texts. ersDbUpdate turns that list into
 * the live one, so earlier indexes mean nothing after it, and ersDbSort works on the live list
 * alone. The ers calls that return -1 set errno first.
 */
#include "recording_fakes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include "ers.h"
#include "kTableLoad.h"
#include "torva/msglink.h"
#include "vxi.h"

namespace torva::config::testing {

FakeWorld& world() {
  static FakeWorld theWorld;
  return theWorld;
}

// The result points into the list searched, so a later add, update or sort can leave it dangling.
const FakeRegister* FakeWorld::find(const std::string& name, bool inLive) const {
  for (const FakeRegister& reg : inLive ? live : pending)
    if (reg.name == name) return &reg;
  return nullptr;
}

std::vector<const FakeRegister*> FakeWorld::withPrefix(const std::string& prefix, bool inLive) const {
  std::vector<const FakeRegister*> found;
  for (const FakeRegister& reg : inLive ? live : pending)
    if (reg.name.starts_with(prefix)) found.push_back(&reg);
  return found;
}

}  // namespace torva::config::testing

using torva::config::testing::FakeRegister;
using torva::config::testing::world;

const char* ersConfig = nullptr;

int ersNbAdd(const char* name, const char* classSpec) {
  if (world().outOfMemory) throw std::bad_alloc();
  std::string spec = classSpec;
  if (world().missingClasses.count(spec)) {
    errno = ERS_E_CLASS;
    return -1;
  }
  // A name already pending is accepted again; duplicates go only when ersDbSort runs.
  world().pending.push_back({name, spec, {}});
  return static_cast<int>(world().pending.size() - 1);
}

int ersRegNewAttr(int index, const char* text, int len) {
  auto& pending = world().pending;
  if (index < 0 || index >= static_cast<int>(pending.size())) {
    errno = ERS_E_NOREGISTER;
    return -1;
  }
  // The text is stored before the refusal below, so a test can still see what a refusing class was
  // given.
  pending[index].texts.emplace_back(text, len);
  if (world().refusingClasses.count(pending[index].classSpec)) {
    errno = ERS_E_CLASSCALL;
    return -1;
  }
  return 0;
}

int ersDbUpdate(void) {
  world().databaseCalls.push_back("ersDbUpdate");
  // The hook runs before the swap: it sees the new registers still pending and the previous live
  // list.
  if (world().duringUpdate) world().duringUpdate();
  world().live = std::move(world().pending);
  // A moved-from vector has unspecified contents; clearing it makes the next index start at 0.
  world().pending.clear();
  return static_cast<int>(world().live.size());
}

// Like ParamServer's: one register of each name stays, and -1 says that
// duplicates were removed.
int ersDbSort(void) {
  world().databaseCalls.push_back("ersDbSort");
  auto& live = world().live;
  auto byName = [](const FakeRegister& a, const FakeRegister& b) { return a.name < b.name; };
  // A stable sort keeps equal names in the order they were added, so the first one survives: A, B,
  // A becomes A, A, B, then A, B with -1 returned.
  std::stable_sort(live.begin(), live.end(), byName);
  auto end = std::unique(live.begin(), live.end(),
                         [](const FakeRegister& a, const FakeRegister& b) { return a.name == b.name; });
  if (end == live.end()) return 0;
  live.erase(end, live.end());
  errno = ERS_E_DUPLICATE;
  return -1;
}

int ersDbDefine(const char* name, const char* classSpec) {
  world().databaseCalls.push_back(std::string("ersDbDefine ") + name + " " + classSpec);
  if (world().liveDatabaseFull) {
    errno = ERS_E_NOMEM;
    return -1;
  }
  return 0;
}

int ContinueRegardless = 0;

vxiBusAddress vxiAddress(int slot, int offset) {
  // An empty slot gives 0. Slot 2 with offset 8, if occupied, gives 0x40020008.
  return world().crate.count(slot) ? 0x40000000u + 0x10000u * slot + offset : 0;
}

int vxiCheckModule(int slot, int model, int manufacturer) {
  auto card = world().crate.find(slot);
  if (card == world().crate.end()) return 1;
  // Manufacturer 0 matches any card of the right model.
  bool matches = card->second.model == model && (manufacturer == 0 || card->second.manufacturer == manufacturer);
  return matches ? 0 : 1;
}

int vxiShortRead(int slot, int offset, int width, int* value) {
  auto card = world().crate.find(slot);
  if (card == world().crate.end() || offset != 8 || width != 16 || !card->second.serial) return -1;
  *value = *card->second.serial;
  return 0;
}

int vxiWrite(int slot, int channel, int offset, int width, int value) {
  char text[96];
  std::snprintf(text, sizeof text, "slot %d channel %d offset 0x%x width %d value 0x%x", slot, channel, offset, width,
                value);
  world().vxiWrites.push_back(text);
  // The write is already recorded, so its own place is size - 1, counted from 0: refusedWrites {1}
  // fails the second write, which still appears in vxiWrites.
  const bool refused = world().refusedWrites.count(world().vxiWrites.size() - 1) != 0;
  return world().crate.count(slot) && !refused ? 0 : -1;
}

int supTableInit(void) {
  ++world().supTableInitCalls;
  return 1;
}

int msgDefineMessage(int, int source, int level, int, const char* text) {
  world().logged.push_back({source, level, text});
  return 0;
}
