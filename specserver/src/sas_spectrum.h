// The spectra the server keeps, and the context through which every operation
// finds the one a request names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sas_header.h"

// One spectrum: its header, and beside it the real places of its string
// space and count mapping (the header's base words are nominal).
struct sasSpectrumNode {
  std::string name;  // the request name exactly as the client gave it
  std::unique_ptr<sasSpectrumHeader> header;
  std::vector<uint8_t> strings;  // the string space, whole 256-byte blocks
  uint8_t* counts = nullptr;     // the server's view of the count mapping
  // Successful changes since creation; a create may replace the spectrum
  // only while this is 0.
  uint64_t changes = 0;
};

struct sasContext {
  std::string path;  // the whole request name as last given
  std::string name;  // its last component
  bool writePermission = false;
  sasSpectrumNode* spectrum = nullptr;  // the spectrum last found under path
};

// Contexts. The current context is the one a successful validation made
// current; until then (and after a failed one) a context without rights.
std::unique_ptr<sasContext> sasNewContext();
void sasUseContext(sasContext* context);
sasContext& sasCurrentContext();
// Takes a request name into the current context and returns it.
sasContext& sasSetContext(std::string_view requestName);
// Forgets the spectrum the context had found.
void sasUnmapContext(sasContext& context);

// The traces (debug bit 0x100) of the 256-byte blocks that hold headers
// (kind "header", always SAS_HEADER_BLOCKS) and string spaces ("strings").
inline constexpr std::size_t SAS_HEADER_BLOCKS = 2;
void sasTraceGettingBlocks(std::size_t blocks, const char* kind);
void sasTraceFoundBlocks(std::size_t blocks, const char* kind, const void* address);
void sasTraceFreeingBlocks(std::size_t blocks, const char* kind, const void* address);

// The list of spectra, in the order of creation.
const std::vector<std::unique_ptr<sasSpectrumNode>>& sasSpectrumList();
// Finds the context's spectrum by its whole request name and stores it in the
// context; null with "sasGetSpectrum - Cannot find spectrum: %s" (not logged).
sasSpectrumNode* sasGetSpectrum(sasContext& context);
// sasGetSpectrum, then the magic word check.
sasSpectrumNode* sasOpenSpectrum(sasContext& context);
// Releases a spectrum of the context's name, then appends a new one with a
// fresh header; the context holds it.
int sasAddSpectrum(sasContext& context, int32_t dimension);
// Releases the context's spectrum's counts and removes it from the list.
int sasFreeSpectrum(sasContext& context);

// Count lengths are reckoned in 64 bits; lengths beyond this cannot be
// described by the header's 32-bit words and are refused.
inline constexpr int64_t SAS_MAX_COUNT_BYTES = 0x7FFFFF00;
// Element size (by type) times the product of the ranges, halved for layout 1.
int64_t sasGetCountLength(const sasSpectrumHeader& h, int array);
// Gives the array its place in the count space, its counts zero: array 1
// at the start of a new count mapping, array 2 after the counts in use, the
// mapping growing to hold it.
int sasAllocateCountSpace(sasContext& context, int array);
// Takes the array's place back; for array 1 the whole count space goes.
int sasDeallocateCountSpace(sasContext& context, int array);
// Zeroes the array's counts; nothing to do when it has none.
int sasClearCountSpace(sasContext& context, int array);
// The array's first count, or null when it has none.
uint8_t* sasArrayCounts(const sasSpectrumNode& node, int array);
