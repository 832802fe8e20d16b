// The reader side of the spectrum directory: a readout program finds a
// spectrum's counts by name and maps them to fill them in place.
#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>

#include "report.h"
#include "shmlib.h"
#include "torva/shared_memory.h"

namespace {

using shmlib::perrorf;

constexpr int kBlocks = 100;
constexpr int kSlots = NETVAR_TEXT_SLOTS;

struct Directory {
  std::mutex mutex;
  void* top = nullptr;  // "MemSASBlock"
  void* bases[kBlocks] = {};
  void* names[kBlocks] = {};
  // The mapping this process opened for each slot; a second open of the
  // same spectrum replaces the first.
  torva::SharedMemory handles[kBlocks][kSlots];
};

// A directory slot found by name and the size it records (-1: none found).
struct Slot {
  int32_t size = -1;
  int block = 0, index = 0;
};

Directory& directory() {
  static Directory d;
  return d;
}

bool holdBlock(Directory& d, int b) {
  std::string number = std::to_string(b);
  if (!d.bases[b]) d.bases[b] = getNetVarMem(("MemSASBases" + number).c_str());
  if (!d.names[b]) d.names[b] = getNetVarMem(("MemSASNames" + number).c_str());
  return d.bases[b] && d.names[b];
}

// The first slot showing name; size -1 when none does or the directory
// cannot be read.
Slot findSlot(Directory& d, const char* name) {
  if (!name || !*name) return {};
  if (!d.top && !(d.top = getNetVarMem("MemSASBlock"))) return {};
  int32_t top = -1;
  if (readNetIntMem(d.top, 0, 1, &top) != 0 || top < 0) return {};
  // The directory has 100 blocks whatever the word says.
  top = std::min(top, kBlocks - 1);
  char buffer[kSlots * NETVAR_TEXT_SLOT_SIZE];
  for (int b = 0; b <= top; ++b) {
    if (!holdBlock(d, b)) return {};
    if (readNetStringMem(d.names[b], 0, kSlots, buffer) != 0) continue;
    const char* text = buffer;
    for (int s = 0; s < kSlots; ++s) {
      std::string_view slotName(text);
      text += slotName.size() + 1;
      if (slotName != name) continue;
      int32_t size = 0;
      if (readNetIntMem(d.bases[b], s, 1, &size) != 0) return {};
      return {size, b, s};
    }
  }
  return {};
}

}  // namespace

int32_t sasGetSpecLen(const char* name) {
  Directory& d = directory();
  std::lock_guard lock(d.mutex);
  return findSlot(d, name).size;
}

void* sasGetSpecMem(const char* name) {
  Directory& d = directory();
  std::lock_guard lock(d.mutex);
  Slot slot = findSlot(d, name);
  if (slot.size <= 0) return nullptr;
  std::error_code ec;
  torva::SharedMemory memory = torva::SharedMemory::open(name, ec);
  if (!memory) {
    perrorf("OpenFileMapping failed %d in memGetMem for %s.", ec.value(), name);
    return nullptr;
  }
  void* address = memory.map(ec);
  if (!address) {
    perrorf("MapViewOfFile failed %d in memGetmem for %s.", ec.value(), name);
    return nullptr;
  }
  d.handles[slot.block][slot.index] = std::move(memory);
  return address;
}

int sasReleaseSpecMem(const char* name, void* address) {
  Directory& d = directory();
  std::lock_guard lock(d.mutex);
  Slot slot = findSlot(d, name);
  if (slot.size <= 0) return slot.size;
  std::error_code ec;
  if (!torva::unmapView(address, ec))
    perrorf("UnmapViewOfFile failed %d in sasReleaseSpecMem for %s.", ec.value(), name);
  torva::SharedMemory& handle = d.handles[slot.block][slot.index];
  bool held = handle.valid();
  handle.close();
  return held ? 1 : 0;
}
