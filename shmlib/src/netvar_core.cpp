/*
 * Stores and fetches runs of typed slots in named shared-memory blocks, each guarded by a named
 * semaphore of its own. getNetVar opens both objects, or asks the broker for them, maps the block
 * and files the semaphore under the block's address. assignNetVarMem and readNetVarMem find it
 * there, claim it, copy and post it. unmapNetVar drops the entry and the mapping, so a block must
 * come from getNetVar in the same process and not be used afterwards. assignNetVar and readNetVar
 * run the whole cycle for one call.
 */
#include "netvar_core.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "broker_client.h"
#include "report.h"
#include "shmlib.h"
#include "torva/broker_protocol.h"
#include "torva/shared_memory.h"
#include "torva/sync.h"
#include "torva/trace_address.h"

int TraceNetVar = 0;

namespace shmlib {

namespace {

// Both layouts end exactly at NETVAR_BLOCK_SIZE: 8 + 504 * 8 = 8 + 63 * 64 = 4040.
constexpr int kHeaderBytes = 8;

// Each mapped block claims through its own NetVar's semaphore: a process that
// holds several NetVars at once must not guard them all with whichever it
// opened last.
class SemaphoreTable {
 public:
  // Replaces an entry left at the same address, so the block is claimed through its present
  // NetVar's semaphore.
  void add(void* block, torva::Semaphore semaphore) {
    std::lock_guard lock(mutex_);
    table_[block] = std::make_shared<torva::Semaphore>(std::move(semaphore));
  }
  // Shares ownership: whoever holds the result can still post after remove() has dropped the
  // entry.
  std::shared_ptr<torva::Semaphore> find(void* block) {
    std::lock_guard lock(mutex_);
    auto it = table_.find(block);
    return it == table_.end() ? nullptr : it->second;
  }
  void remove(void* block) {
    std::lock_guard lock(mutex_);
    table_.erase(block);
  }

 private:
  // Guards the table alone and is not held while a semaphore is waited for, so one busy NetVar
  // does not hold up the others.
  std::mutex mutex_;
  std::map<void*, std::shared_ptr<torva::Semaphore>> table_;
};

// Built on the first call, so it does not depend on the order in which other files' statics are
// constructed.
SemaphoreTable& semaphores() {
  static SemaphoreTable t;
  return t;
}

// Gives the bytes a value takes up in its 8-byte slot, or 0 for text and for codes outside the
// enum.
int elementSize(int type) {
  switch (type) {
    case NetVarDouble:
      return 8;
    case NetVarFloat:
    case NetVarInt:
    case NetVarUInt:
    case NetVarLong:
    case NetVarULong:
      return 4;
    case NetVarShort:
    case NetVarUShort:
      return 2;
    case NetVarChar:
    case NetVarUChar:
      return 1;
    default:
      return 0;
  }
}

// Any type but text is held to the numeric limit; unknown codes are turned down later, by
// elementSize.
bool inRange(int index, int length, int type, const char* routine) {
  int slots = type == NetVarString ? NETVAR_TEXT_SLOTS : NETVAR_NUMERIC_SLOTS;
  if (index < 0 || index >= slots) {
    if (TraceNetVar) std::printf("%s: index (%d) out of range.\n", routine, index);
    return false;
  }
  // Subtracting keeps the sum index + length from overflowing. From numeric slot 500 a length of 4
  // passes (504 - 500) and 5 fails; 0 passes and copies nothing.
  if (length < 0 || length > slots - index) {
    if (TraceNetVar) std::printf("%s: length (%d) out of range.\n", routine, length);
    return false;
  }
  return true;
}

// Hands the semaphore back through the reference so that the post goes to the very one claimed,
// even if the table changes in between.
int claimNetVar(void* block, std::shared_ptr<torva::Semaphore>& semaphore) {
  if (TraceNetVar) std::printf("claimNetVar: " TORVA_HEX_ADDRESS "\n", torva::hexAddress(block));
  semaphore = semaphores().find(block);
  if (!semaphore || semaphore->wait() != torva::WaitResult::signaled) {
    // A block without a table entry made no system call that could set errno, so EBADF is reported
    // for it.
    perrorf("WaitForSingleObject failed %d in claimNetVar", semaphore ? errno : EBADF);
    return -1;
  }
  return 0;
}

int postNetVar(void* block, torva::Semaphore& semaphore) {
  if (TraceNetVar) std::printf("postNetVar: " TORVA_HEX_ADDRESS "\n", torva::hexAddress(block));
  if (!semaphore.release()) {
    perrorf("ReleaseSemaphore failed %d in postNetVar", errno);
    return -1;
  }
  return 0;
}

// Expects an index that inRange has passed. Slot 2 starts at byte 8 + 2 * 8 = 24 for numbers and
// at 8 + 2 * 64 = 136 for text.
char* slotAddress(void* block, int index, int type) {
  int slotSize = type == NetVarString ? NETVAR_TEXT_SLOT_SIZE : 8;
  return static_cast<char*>(block) + kHeaderBytes + index * slotSize;
}

// Runs body between a claim and a post of the block's semaphore. The post
// only follows a successful claim: posting after a failed claim would let a
// second user in.
template <typename Body>
int underClaim(void* block, Body body) {
  std::shared_ptr<torva::Semaphore> semaphore;
  if (claimNetVar(block, semaphore) != 0) return -1;
  int rc = body();
  // A failed post turns success into -1, although the body has already done its copying.
  if (postNetVar(block, *semaphore) != 0) rc = -1;
  return rc;
}

}  // namespace

void* getNetVar(const char* name) {
  if (!name) {
    errno = EINVAL;
    return nullptr;
  }
  std::string memoryName = std::string("NetVarInfo_") + name;
  std::string semaphoreName = std::string("NetVarSem_") + name;
  if (TraceNetVar) std::printf("getNetVar: calling OpenFileMapping %s.\n", memoryName.c_str());

  std::error_code ec;
  torva::SharedMemory memory = torva::SharedMemory::open(memoryName, ec);
  if (!memory && ec == std::errc::no_such_file_or_directory) {
    int openError = ec.value();
    // The semaphore first: whoever then finds the memory also finds its
    // semaphore. The broker creates the memory zero-filled, so a second first
    // user can never wipe what the first one stored.
    if (requestSharedObject(torva::broker::kCreateSemaphore, 1, semaphoreName) == 0)
      perrorf("GetMemoryObject failed %d in getNetVar for %s.", openError, semaphoreName);
    if (requestSharedObject(torva::broker::kCreateMemory, NETVAR_BLOCK_SIZE, memoryName) == 0)
      perrorf("GetMemoryObject failed %d in getNetVar for %s.", openError, memoryName);
    // Refused requests are reported but do not end the call; this second open decides whether the
    // memory exists.
    memory = torva::SharedMemory::open(memoryName, ec);
  }
  if (!memory) {
    perrorf("OpenFileMapping failed %d in getNetVar for %s.", ec.value(), memoryName);
    return nullptr;
  }
  void* block = nullptr;
  // A smaller object under this name would let slot addresses run past the mapping. The error is
  // set by hand so that the branch below can report it.
  if (memory.size() < NETVAR_BLOCK_SIZE) {
    ec = std::make_error_code(std::errc::invalid_argument);
  } else {
    block = memory.map(ec);
  }
  if (!block) {
    perrorf("MapViewOfFile failed %d in getNetVar for %s.", ec.value(), memoryName);
    return nullptr;
  }
  torva::Semaphore semaphore = torva::Semaphore::open(semaphoreName, ec);
  if (!semaphore && ec == std::errc::no_such_file_or_directory) {
    // The memory outlived its semaphore: made by a broker that was killed
    // before anyone opened it, or its request given up when that broker
    // ended. Without it the NetVar could never be used again while its
    // memory lives, so it is asked for anew.
    if (requestSharedObject(torva::broker::kCreateSemaphore, 1, semaphoreName) != 0)
      semaphore = torva::Semaphore::open(semaphoreName, ec);
  }
  if (!semaphore) {
    perrorf("OpenSemaphore failed %d in getNetVar for %s.", ec.value(), semaphoreName);
    // The block has no table entry yet, so it is unmapped directly; ec may be overwritten because
    // it was reported just before.
    if (!torva::unmapView(block, ec))
      perrorf("UnmapViewOfFile failed %d in getNetVar for %s.", ec.value(), memoryName);
    return nullptr;
  }
  if (TraceNetVar)
    std::printf("getNetVar: (file %d) returns " TORVA_HEX_ADDRESS " (->" TORVA_HEX_ADDRESS ").\n", memory.nativeHandle(),
                torva::hexAddress(block), torva::hexAddress(static_cast<char*>(block) + NETVAR_BLOCK_SIZE - 1));
  // Comes last, so a block is registered only once both its mapping and its semaphore are in hand.
  semaphores().add(block, std::move(semaphore));
  return block;
}

int unmapNetVar(void* block) {
  if (TraceNetVar) std::printf("unmapNetVar: " TORVA_HEX_ADDRESS "\n", torva::hexAddress(block));
  // The entry goes before the mapping: once unmapped, the address may be given to another thread's
  // new block, whose fresh entry would then be erased.
  semaphores().remove(block);
  std::error_code ec;
  if (!block || !torva::unmapView(block, ec)) {
    perrorf("UnmapViewOfFile failed %d in unmapNetVar", block ? ec.value() : EINVAL);
    return -1;
  }
  return 0;
}

int assignNetVarMem(void* block, int index, int length, const void* value, int type) {
  if (TraceNetVar) {
    // Starts at zero because fewer than four bytes may be copied in. On a little-endian machine
    // the text "ab" shows as 0x6261 (three bytes with its NUL), and a double shows its low half.
    std::uint32_t first = 0;
    std::size_t shown = type == NetVarString && value
                            ? std::min<std::size_t>(4, strnlen(static_cast<const char*>(value), 4) + 1)
                            : static_cast<std::size_t>(std::min(4, elementSize(type)));
    if (value) std::memcpy(&first, value, shown);
    std::printf("assignNetVarMem: " TORVA_HEX_ADDRESS " index=%d length=%d value=0x%" PRIx32 " type=%d\n",
                torva::hexAddress(block), index, length, first, type);
  }
  // Checked before the claim, so a bad pointer or range leaves the semaphore untouched.
  if (!block || !value || !inRange(index, length, type, "assignNetVarMem")) return -1;
  int rc = underClaim(block, [&] {
    if (type == NetVarString) {
      const char* text = static_cast<const char*>(value);
      // Leaves room for the NUL: a text of 70 characters is cut to 63 and ended at byte 63, the
      // slot's last.
      std::size_t n = strnlen(text, NETVAR_TEXT_SLOT_SIZE - 1);
      for (int i = 0; i < length; ++i) {
        char* slot = slotAddress(block, index + i, type);
        std::memcpy(slot, text, n);
        slot[n] = '\0';
      }
      return 0;
    }
    int size = elementSize(type);
    if (size == 0) {
      if (TraceNetVar) std::printf("assignNetVarMem: Unknown type 0x%x.\n", type);
      return -1;
    }
    // Writes just the value's own bytes; the rest of each 8-byte slot keeps what it held.
    for (int i = 0; i < length; ++i) std::memcpy(slotAddress(block, index + i, type), value, size);
    return 0;
  });
  if (TraceNetVar) std::printf("assignNetVarMem: returning %d.\n", rc);
  return rc;
}

int readNetVarMem(void* block, int index, int length, void* out, int type) {
  if (TraceNetVar) std::printf("readNetVarMem: ptr is " TORVA_HEX_ADDRESS ".\n", torva::hexAddress(block));
  if (!block || !out || !inRange(index, length, type, "readNetVarMem")) return -1;
  int rc = underClaim(block, [&] {
    char* to = static_cast<char*>(out);
    if (type == NetVarString) {
      for (int i = 0; i < length; ++i) {
        const char* slot = slotAddress(block, index + i, type);
        // The limit keeps a slot without a NUL from being read into its neighbour. Texts are
        // packed end to end: "ab" and "c" fill five bytes of out.
        std::size_t n = strnlen(slot, NETVAR_TEXT_SLOT_SIZE - 1);
        std::memcpy(to, slot, n);
        to[n] = '\0';
        to += n + 1;
      }
      return 0;
    }
    int size = elementSize(type);
    if (size == 0) return -1;
    // Drops the padding between slots: three shorts from slot 10 come from bytes 88, 96 and 104
    // and land at 0, 2 and 4.
    for (int i = 0; i < length; ++i) std::memcpy(to + i * size, slotAddress(block, index + i, type), size);
    return 0;
  });
  if (TraceNetVar) std::printf("readNetVarMem: returning %d.\n", rc);
  return rc;
}

int assignNetVar(const char* name, int index, int length, const void* value, int type) {
  void* block = getNetVar(name);
  // A null block from a failed getNetVar is turned down in here with -1, which leaves just the
  // unmapping to be made conditional.
  int rc = assignNetVarMem(block, index, length, value, type);
  if (block && unmapNetVar(block) != 0) rc = -1;
  if (TraceNetVar) std::printf("assignNetVar: returning %d.\n", rc);
  return rc;
}

int readNetVar(const char* name, int index, int length, void* out, int type) {
  void* block = getNetVar(name);
  int rc = readNetVarMem(block, index, length, out, type);
  if (TraceNetVar) std::printf("readNetVar: readNetVarMem returned %d.\n", rc);
  if (block) {
    int freed = unmapNetVar(block);
    if (TraceNetVar) std::printf("readNetVar: freeNetVarMem returned %d.\n", freed);
    // The elements may already be in out when a failed unmapping makes the result -1.
    if (freed != 0) rc = -1;
  }
  if (TraceNetVar) std::printf("readNetVar: returning %d.\n", rc);
  return rc;
}

}  // namespace shmlib
