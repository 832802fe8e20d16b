// The spectrum directory: one named shared-memory mapping per spectrum's
// counts, named by the spectrum's request name, recorded with its size in the
// NetVars "MemSASBlock", "MemSASBases<n>" and "MemSASNames<n>" so readout
// programs find the counts by name (shmlib's sasGetSpecMem).
//
// Every server instance on the computer records its spectra in the one
// directory. The directory is a record for readers, never the owner: each
// instance keeps the mappings it created, with the slot it recorded each in,
// and releases exactly those. A record also names the instance that made it
// (in slots the readers never look at), so an instance frees only its own
// records and those of instances no longer running, and refuses a name that
// a running instance has recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "spec_directory.h"

inline constexpr int SAS_DIRECTORY_BLOCKS = shmlib::SpecDirectory::blocks;
inline constexpr int SAS_DIRECTORY_SLOTS = shmlib::SpecDirectory::slots;
// A directory slot holds a name of at most this many characters.
inline constexpr std::size_t SAS_DIRECTORY_NAME = 63;

// The guard object a running instance holds for its whole life ("SAS<n>").
std::string sasInstanceGuardName(int instance);

// The start of this process's store, as server instance `instance`: frees
// the records of earlier runs of this instance and of instances no longer
// running (and the mappings such runs left); when no running instance keeps
// a record, the directory starts empty. -1 when the directory cannot be
// read or written.
int sasInitSpecDirectory(int instance = 0);

// Creates the mapping of at least size bytes (an existing one of the name,
// that only a reader still holds, is taken over and grown if need be),
// zeroed, and records it. Returns the server's view with size set to the
// mapping's, or null; null with SAS_E_SPECTRUM set when another running
// instance has recorded the name.
uint8_t* memAllocMem(const std::string& name, std::size_t& size);
// Grows the mapping this process created for name to at least size bytes
// and records the new size; the grown part reads zero. Returns the server's
// new view (the old one is gone), or null with the old view kept.
uint8_t* memGrowMem(const std::string& name, uint8_t* base, std::size_t& size);
// Unmaps the server's view, closes the mapping and frees its directory slot;
// -1 when this process created no mapping of the name.
int memFreeMem(const std::string& name, uint8_t* base);

// The directory operations beneath; the two that change the directory's
// shape run inside memAllocMem, which holds the instances' directory lock.
int writeEmptySlot(const std::string& name, int32_t size);
int sasNewDirectoryBlock(int block);
// The recorded size of the first slot showing name (0 when that slot is
// free), 0 when no slot shows it, -1 when the directory is empty or cannot
// be read; sets the current slot when one shows it.
int32_t sasFindDirectorySlot(const std::string& name);
struct sasDirectorySlot {
  int block = -1;
  int index = -1;
};
sasDirectorySlot sasCurrentDirectorySlot();
