#include "sas_directory.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <thread>

#include "sas_error.h"
#include "shmlib.h"
#include "torva/process.h"
#include "torva/shared_memory.h"
#include "torva/trace_address.h"

namespace {

// Slots 63-125 of a block's sizes NetVar, which readers never look at, hold
// the instance number of the server that recorded each of slots 0-62.
constexpr int kOwnerSlots = SAS_DIRECTORY_SLOTS;
static_assert(kOwnerSlots + SAS_DIRECTORY_SLOTS <= NETVAR_NUMERIC_SLOTS);

// A mapping this process created, and the slot it recorded it in.
struct HeldMapping {
  torva::SharedMemory memory;
  sasDirectorySlot slot;
};

shmlib::SpecDirectory directory;
int ownInstance = 0;
std::map<std::string, HeldMapping, std::less<>> held;
sasDirectorySlot current;

// Instances change the directory one at a time: choosing and claiming a
// slot, bringing a block into use and the clean-up at a start each run
// under this lock. It is a guard object, so an instance that dies holding it
// never blocks the others; a wait for it is bounded, and one that fails
// says why before the operation that needed it fails.
class DirectoryLock {
 public:
  DirectoryLock() {
    using namespace std::chrono_literals;
    const auto giveUp = std::chrono::steady_clock::now() + 2s;
    for (;;) {
      bool taken = false;
      std::error_code ec;
      guard_ = torva::InstanceGuard::acquire("SASDirectory", taken, ec);
      if (guard_.valid()) return;
      if (!taken || std::chrono::steady_clock::now() > giveUp) {
        failed(taken ? "another server instance held it for 2 s" : ec.message().c_str());
        return;
      }
      std::this_thread::sleep_for(1ms);
    }
  }
  bool held() const { return guard_.valid(); }

 private:
  static void failed(const char* why) {
    std::printf("Cannot lock the spectrum directory: %s\n", why);
    std::fflush(stdout);
  }

  torva::InstanceGuard guard_;
};

// One block's records as the directory holds them.
struct BlockRecords {
  int32_t sizes[SAS_DIRECTORY_SLOTS];
  int32_t owners[SAS_DIRECTORY_SLOTS];
  shmlib::SpecDirectory::Names names;

  bool read(int block) {
    return readNetIntMem(directory.bases(block), 0, SAS_DIRECTORY_SLOTS, sizes) == 0 &&
           readNetIntMem(directory.bases(block), kOwnerSlots, SAS_DIRECTORY_SLOTS, owners) == 0 &&
           directory.readNames(block, names);
  }
};

// Calls visit(slot, name, owner) for every live record (size above 0) of the
// blocks in use; false when the directory cannot be read.
template <class Visit>
bool forEachLiveRecord(Visit visit) {
  int top;
  if (!directory.readTop(top)) return false;
  for (int b = 0; b <= top; ++b) {
    BlockRecords records;
    if (!directory.holdBlock(b) || !records.read(b)) return false;
    for (int s = 0; s < SAS_DIRECTORY_SLOTS; ++s)
      if (records.sizes[s] > 0) visit(sasDirectorySlot{b, s}, records.names.slot[s], records.owners[s]);
  }
  return true;
}

// Whether a record stays: this process's own mappings, and those of other
// instances while they run. Answers are kept for one walk of the directory.
class RecordOwners {
 public:
  bool keeps(sasDirectorySlot slot, std::string_view name, int32_t owner) {
    if (owner == ownInstance) {
      auto it = held.find(name);
      return it != held.end() && it->second.slot.block == slot.block && it->second.slot.index == slot.index;
    }
    auto [it, fresh] = running_.try_emplace(owner, false);
    if (fresh) it->second = torva::InstanceGuard::isHeld(sasInstanceGuardName(owner));
    return it->second;
  }

 private:
  std::map<int32_t, bool> running_;
};

void freeSlot(sasDirectorySlot slot) { assignNetIntMem(directory.bases(slot.block), slot.index, 1, 0); }

// Sets holder to the running instance other than this one that recorded
// name, if any, freeing on the way the records of name that nobody keeps;
// false when the directory cannot be read.
bool findOtherHolder(const std::string& name, std::optional<int32_t>& holder) {
  RecordOwners owners;
  holder.reset();
  return forEachLiveRecord([&](sasDirectorySlot slot, std::string_view recorded, int32_t owner) {
    if (recorded != name) return;
    if (!owners.keeps(slot, recorded, owner))
      freeSlot(slot);
    else if (owner != ownInstance)
      holder = owner;
  });
}

void allocationFailed(const char* call, const char* routine, int error, const std::string& name) {
  std::printf("%s failed %d in %s for %s.\n", call, error, routine, name.c_str());
  std::fflush(stdout);
  if (!sasLoggerConnected) return;
  sasSetErrorText("Couldn't allocate shared memory");
  sasLogMessage(SAS_LEVEL_ERROR, name, std::strerror(error), "Couldn't allocate shared memory");
}

void recordFailed(const std::string& name) {
  std::printf("Couldn't record spectrum %s\n", name.c_str());
  std::fflush(stdout);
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

uint8_t* allocateAndRecord(const std::string& name, std::size_t& size) {
  DirectoryLock lock;
  std::optional<int32_t> holder;
  if (!lock.held() || !findOtherHolder(name, holder)) {
    recordFailed(name);
    return nullptr;
  }
  if (holder) {
    sasFail(SAS_E_SPECTRUM, SAS_LEVEL_WARNING, name, "",
            "Spectrum already exists in server instance " + std::to_string(*holder));
    return nullptr;
  }
  std::error_code ec;
  bool existed = false;
  torva::SharedMemory memory = torva::SharedMemory::create(name, size, existed, ec);
  // A mapping of the name that only a reader still holds is taken over; it
  // is grown when smaller, never shrunk under the reader.
  if (memory && existed && memory.size() < size) memory.resize(size, ec);
  if (!memory || ec) {
    allocationFailed("CreateFileMapping", "memAllocMem", ec.value(), name);
    return nullptr;
  }
  size = memory.size();
  auto* view = static_cast<uint8_t*>(memory.map(ec));
  if (!view) {
    allocationFailed("MapViewOfFile", "memAllocmem", ec.value(), name);
    return nullptr;
  }
  if (writeEmptySlot(name, static_cast<int32_t>(size)) != SAS_OK) {
    recordFailed(name);
    torva::unmapView(view, ec);
    return nullptr;
  }
  held[name] = HeldMapping{std::move(memory), current};
  // A new object is zero already, and its pages stay uncommitted until
  // counts arrive; one taken over holds a reader's counts.
  if (existed) std::memset(view, 0, size);
  return view;
}

}  // namespace

std::string sasInstanceGuardName(int instance) { return "SAS" + std::to_string(instance); }

sasDirectorySlot sasCurrentDirectorySlot() { return current; }

int sasInitSpecDirectory(int instance) {
  raiseOpenFileLimit();
  // Mappings of a server that was killed are held by nobody now.
  torva::removeStaleObjects();
  dropHeldNetVars();
  held.clear();
  ownInstance = instance;
  if (!directory.holdTop()) return SAS_ERROR;
  DirectoryLock lock;
  if (!lock.held()) return SAS_ERROR;
  RecordOwners owners;
  bool othersRunning = false;
  bool readable = forEachLiveRecord([&](sasDirectorySlot slot, std::string_view name, int32_t owner) {
    if (owners.keeps(slot, name, owner))
      othersRunning = true;
    else
      freeSlot(slot);
  });
  // Records that cannot be read might be a running instance's: left alone.
  if (!readable) return SAS_ERROR;
  if (othersRunning) return SAS_OK;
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
    // Owner and name go first: a reader that sees the size sees the right
    // name, and another instance the right owner.
    if (assignNetIntMem(bases, kOwnerSlots + index, 1, ownInstance) != 0 ||
        assignNetStringMem(directory.names(b), index, 1, name.c_str()) != 0)
      return SAS_ERROR;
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
  uint8_t* view = allocateAndRecord(name, size);
  if (sasDebug(SAS_DEBUG_MEMORY)) sasPrintf("memAllocMem: spectrum %s, base " TORVA_HEX_ADDRESS "\n", name.c_str(), torva::hexAddress(view));
  return view;
}

uint8_t* memGrowMem(const std::string& name, uint8_t* base, std::size_t& size) {
  auto it = held.find(name);
  if (it == held.end()) return nullptr;
  HeldMapping& mapping = it->second;
  std::error_code ec;
  if (!mapping.memory.resize(size, ec)) return nullptr;
  auto* view = static_cast<uint8_t*>(mapping.memory.map(ec));
  if (!view) return nullptr;
  torva::unmapView(base, ec);
  assignNetIntMem(directory.bases(mapping.slot.block), mapping.slot.index, 1, static_cast<int32_t>(size));
  if (sasDebug(SAS_DEBUG_MEMORY)) sasPrintf("memGrowMem: spectrum %s, base " TORVA_HEX_ADDRESS "\n", name.c_str(), torva::hexAddress(view));
  return view;
}

int memFreeMem(const std::string& name, uint8_t* base) {
  if (sasDebug(SAS_DEBUG_MEMORY)) sasPrintf("memFreeMem: spectrum %s, addr " TORVA_HEX_ADDRESS "\n", name.c_str(), torva::hexAddress(base));
  auto it = held.find(name);
  if (it == held.end()) return SAS_ERROR;
  HeldMapping mapping = std::move(it->second);
  held.erase(it);
  std::error_code ec;
  if (!torva::unmapView(base, ec) && sasLoggerConnected) {
    char text[256];
    std::snprintf(text, sizeof text, "UnmapViewOfFile failed %d in memFreeMem for %s.\n", ec.value(), name.c_str());
    sasSetErrorText(text);
    sasLogMessage(SAS_LEVEL_WARNING, name, std::strerror(ec.value()), text);
  }
  mapping.memory.close();
  current = mapping.slot;
  freeSlot(mapping.slot);
  return SAS_OK;
}
