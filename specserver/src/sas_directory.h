// The spectrum directory: one named shared-memory mapping per spectrum's
// counts, named by the spectrum's request name, recorded with its size in the
// NetVars "MemSASBlock", "MemSASBases<n>" and "MemSASNames<n>" so readout
// programs find the counts by name (shmlib's sasGetSpecMem).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "spec_directory.h"

inline constexpr int SAS_DIRECTORY_BLOCKS = shmlib::SpecDirectory::blocks;
inline constexpr int SAS_DIRECTORY_SLOTS = shmlib::SpecDirectory::slots;
// A directory slot holds a name of at most this many characters.
inline constexpr std::size_t SAS_DIRECTORY_NAME = 63;

// Empties the directory (every start does) and removes mappings a killed
// server left. -1 when the directory cannot be written.
int sasInitSpecDirectory();

// Creates the mapping of at least size bytes (an existing one of the name,
// still held by a reader, is taken over and grown if need be), zeroes it and
// records it. Returns the server's view with size set to the mapping's, or
// null.
uint8_t* memAllocMem(const std::string& name, std::size_t& size);
// Grows the mapping recorded for name to at least size bytes and records the
// new size; returns the server's new view (the old one is gone), or null with
// the old view kept.
uint8_t* memGrowMem(const std::string& name, uint8_t* base, std::size_t& size);
// Unmaps the server's view, closes the mapping and frees the directory slot;
// -1 when the directory does not hold the name.
int memFreeMem(const std::string& name, uint8_t* base);

// The directory operations beneath.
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
