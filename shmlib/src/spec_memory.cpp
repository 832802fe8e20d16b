// The reader side of the spectrum directory: a readout program finds a
// spectrum's counts by name and maps them to fill them in place.
#include <mutex>

#include "report.h"
#include "shmlib.h"
#include "spec_directory.h"
#include "torva/shared_memory.h"

namespace {

using shmlib::perrorf;
using shmlib::SpecDirectory;

struct Directory {
  std::mutex mutex;
  SpecDirectory netVars;
  // The mapping this process opened for each slot; a second open of the
  // same spectrum replaces the first.
  torva::SharedMemory handles[SpecDirectory::blocks][SpecDirectory::slots];
};

Directory& directory() {
  static Directory d;
  return d;
}

// The first slot showing name; size -1 when none does or the directory
// cannot be read.
SpecDirectory::Slot findSlot(Directory& d, const char* name) {
  SpecDirectory::Slot slot;
  if (!name || !*name || d.netVars.find(name, slot) != SpecDirectory::Lookup::found) return {};
  return slot;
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
  SpecDirectory::Slot slot = findSlot(d, name);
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
  SpecDirectory::Slot slot = findSlot(d, name);
  if (slot.size <= 0) return slot.size;
  std::error_code ec;
  if (!torva::unmapView(address, ec))
    perrorf("UnmapViewOfFile failed %d in sasReleaseSpecMem for %s.", ec.value(), name);
  torva::SharedMemory& handle = d.handles[slot.block][slot.index];
  bool held = handle.valid();
  handle.close();
  return held ? 1 : 0;
}
