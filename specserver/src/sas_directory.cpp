#include "sas_directory.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sas_error.h"
#include "shmlib.h"
#include "torva/shared_memory.h"

namespace {

shmlib::SpecDirectory directory;
// The mapping this process recorded in each slot.
torva::SharedMemory mappings[SAS_DIRECTORY_BLOCKS][SAS_DIRECTORY_SLOTS];
sasDirectorySlot current;

void allocationFailed(const char* call, int error, const std::string& name) {
  std::printf("%s failed %d in memAllocMem for %s.\n", call, error, name.c_str());
  std::fflush(stdout);
  if (!sasLoggerConnected) return;
  sasSetErrorText("Couldn't allocate shared memory");
  sasLogMessage(SAS_LEVEL_ERROR, name, std::strerror(error), "Couldn't allocate shared memory");
}

// Enough descriptors for every directory slot's mapping and view.
void raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// Starts from a directory of which no NetVar is held yet.
void dropHeldNetVars() {
  for (int b = 0; b < SAS_DIRECTORY_BLOCKS; ++b) {
    if (directory.bases(b)) freeNetVarMem(nullptr, directory.bases(b));
    if (directory.names(b)) freeNetVarMem(nullptr, directory.names(b));
  }
  if (directory.top()) freeNetVarMem(nullptr, directory.top());
  directory = {};
}

}  // namespace

sasDirectorySlot sasCurrentDirectorySlot() { return current; }

int sasInitSpecDirectory() {
  raiseOpenFileLimit();
  // Mappings of a server that was killed are held by nobody now.
  torva::removeStaleObjects();
  dropHeldNetVars();
  if (!directory.holdTop()) return SAS_ERROR;
  return assignNetIntMem(directory.top(), 0, 1, -1);
}

int sasNewDirectoryBlock(int block) {
  if (!directory.holdBlock(block)) return SAS_OK;
  assignNetIntMem(directory.bases(block), 0, SAS_DIRECTORY_SLOTS, 0);
  assignNetStringMem(directory.names(block), 0, SAS_DIRECTORY_SLOTS, "");
  return SAS_OK;
}

int writeEmptySlot(const std::string& name, int32_t size) {
  int top;
  if (!directory.readTop(top)) return SAS_ERROR;
  for (int b = 0; b < SAS_DIRECTORY_BLOCKS; ++b) {
    if (b > top)
      sasNewDirectoryBlock(b);
    else if (!directory.holdBlock(b))
      continue;
    int32_t sizes[SAS_DIRECTORY_SLOTS];
    void* bases = directory.bases(b);
    if (!bases || readNetIntMem(bases, 0, SAS_DIRECTORY_SLOTS, sizes) != 0) continue;
    int index = static_cast<int>(std::find(std::begin(sizes), std::end(sizes), 0) - std::begin(sizes));
    if (index == SAS_DIRECTORY_SLOTS) continue;
    if (sasDebug(SAS_DEBUG_MEMORY))
      sasPrintf("writeEmptySlot: found a space for %s at index %d, block %d\n", name.c_str(), index, b);
    current = {b, index};
    if (b > top && assignNetIntMem(directory.top(), 0, 1, b) != 0) return SAS_ERROR;
    // The name goes first: a reader that sees the size sees the right name.
    if (assignNetStringMem(directory.names(b), index, 1, name.c_str()) != 0) return SAS_ERROR;
    return assignNetIntMem(bases, index, 1, size);
  }
  return SAS_ERROR;
}

int32_t sasFindDirectorySlot(const std::string& name) {
  shmlib::SpecDirectory::Slot slot;
  switch (directory.find(name, slot)) {
    case shmlib::SpecDirectory::Lookup::found:
      current = {slot.block, slot.index};
      return slot.size;
    case shmlib::SpecDirectory::Lookup::absent:
      return 0;
    case shmlib::SpecDirectory::Lookup::unreadable:
      break;
  }
  return -1;
}

uint8_t* memAllocMem(const std::string& name, std::size_t& size) {
  std::error_code ec;
  bool existed = false;
  torva::SharedMemory memory = torva::SharedMemory::create(name, size, existed, ec);
  // A mapping of the name that a reader still holds is taken over; it is
  // grown when smaller, never shrunk under the reader.
  if (memory && existed && memory.size() < size) memory.resize(size, ec);
  if (!memory || ec) {
    allocationFailed("CreateFileMapping", ec.value(), name);
    return nullptr;
  }
  size = memory.size();
  auto* view = static_cast<uint8_t*>(memory.map(ec));
  if (!view) {
    allocationFailed("MapViewOfFile", ec.value(), name);
    return nullptr;
  }
  if (writeEmptySlot(name, static_cast<int32_t>(size)) != SAS_OK) {
    std::printf("Couldn't record spectrum %s\n", name.c_str());
    std::fflush(stdout);
    torva::unmapView(view, ec);
    return nullptr;
  }
  mappings[current.block][current.index] = std::move(memory);
  // A new object is zero already; one taken over holds a reader's counts.
  if (existed) std::memset(view, 0, size);
  if (sasDebug(SAS_DEBUG_MEMORY)) sasPrintf("memAllocMem: spectrum %s, base 0x%p\n", name.c_str(), static_cast<void*>(view));
  return view;
}

uint8_t* memGrowMem(const std::string& name, uint8_t* base, std::size_t& size) {
  if (sasFindDirectorySlot(name) <= 0) return nullptr;
  sasDirectorySlot slot = current;
  torva::SharedMemory& memory = mappings[slot.block][slot.index];
  std::error_code ec;
  if (!memory.resize(size, ec)) return nullptr;
  auto* view = static_cast<uint8_t*>(memory.map(ec));
  if (!view) return nullptr;
  torva::unmapView(base, ec);
  assignNetIntMem(directory.bases(slot.block), slot.index, 1, static_cast<int32_t>(size));
  if (sasDebug(SAS_DEBUG_MEMORY)) sasPrintf("memGrowMem: spectrum %s, base 0x%p\n", name.c_str(), static_cast<void*>(view));
  return view;
}

int memFreeMem(const std::string& name, uint8_t* base) {
  if (sasDebug(SAS_DEBUG_MEMORY)) sasPrintf("memFreeMem: spectrum %s, addr 0x%p\n", name.c_str(), static_cast<void*>(base));
  if (sasFindDirectorySlot(name) <= 0) return SAS_ERROR;
  sasDirectorySlot slot = current;
  std::error_code ec;
  if (!torva::unmapView(base, ec) && sasLoggerConnected) {
    char text[256];
    std::snprintf(text, sizeof text, "UnmapViewOfFile failed %d in memFreeMem for %s.\n", ec.value(), name.c_str());
    sasSetErrorText(text);
    sasLogMessage(SAS_LEVEL_WARNING, name, std::strerror(ec.value()), text);
  }
  mappings[slot.block][slot.index].close();
  assignNetIntMem(directory.bases(slot.block), slot.index, 1, 0);
  return SAS_OK;
}
