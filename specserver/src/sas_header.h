// The 109-word spectrum header, held in the server's order or byte-reversed.
//
// The header's space bases were byte distances from the header to memory held
// elsewhere; a 32-bit distance cannot hold that on a 64-bit machine. The real
// addresses of the string space and the count mapping are kept beside the
// header (sasSpectrumNode) and the base words hold nominal values: -1 while
// the space does not exist, kSpaceBaseNominal while it does. Count offsets
// given to clients are array pointer + countSpace.base, so 512 for array 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr uint32_t SAS_MAGIC = 0x189C5E39;
inline constexpr uint32_t SAS_MAGIC_SWAPPED = 0x395E9C18;
inline constexpr int32_t SAS_UNSET = -1;
inline constexpr int SAS_MAX_DIMENSION = 8;
inline constexpr int SAS_INFORMATION_STRINGS = 32;
inline constexpr std::size_t SAS_NAME_BYTES = 32;
inline constexpr std::size_t SAS_TIME_BYTES = 20;
inline constexpr std::size_t SAS_BLOCK = 256;
inline constexpr int32_t kSpaceBaseNominal = 2 * SAS_BLOCK;

struct sasArrayHeader {
  int32_t layout;
  int32_t type;
  int32_t reserved0;
  int32_t reserved1;
  int32_t pointer;
};
static_assert(sizeof(sasArrayHeader) == 20);
static_assert(offsetof(sasArrayHeader, pointer) == 16);

struct sasSpaceHeader {
  int32_t base;
  int32_t free;
  int32_t top;
};
static_assert(sizeof(sasSpaceHeader) == 12);

struct sasSpectrumHeader {
  uint32_t magic;
  uint32_t version;
  char name[SAS_NAME_BYTES];
  int32_t dimension;
  char creation[SAS_TIME_BYTES];
  char modification[SAS_TIME_BYTES];
  int32_t base[SAS_MAX_DIMENSION];
  int32_t range[SAS_MAX_DIMENSION];
  int32_t information[SAS_INFORMATION_STRINGS];
  int32_t annotation[SAS_MAX_DIMENSION];
  int32_t calibration[SAS_MAX_DIMENSION];
  int32_t efficiency[SAS_MAX_DIMENSION];
  sasArrayHeader array[2];
  sasSpaceHeader stringSpace;
  sasSpaceHeader countSpace;
};
static_assert(sizeof(sasSpectrumHeader) == 109 * 4);
static_assert(offsetof(sasSpectrumHeader, version) == 1 * 4);
static_assert(offsetof(sasSpectrumHeader, name) == 2 * 4);
static_assert(offsetof(sasSpectrumHeader, dimension) == 10 * 4);
static_assert(offsetof(sasSpectrumHeader, creation) == 11 * 4);
static_assert(offsetof(sasSpectrumHeader, modification) == 16 * 4);
static_assert(offsetof(sasSpectrumHeader, base) == 21 * 4);
static_assert(offsetof(sasSpectrumHeader, range) == 29 * 4);
static_assert(offsetof(sasSpectrumHeader, information) == 37 * 4);
static_assert(offsetof(sasSpectrumHeader, annotation) == 69 * 4);
static_assert(offsetof(sasSpectrumHeader, calibration) == 77 * 4);
static_assert(offsetof(sasSpectrumHeader, efficiency) == 85 * 4);
static_assert(offsetof(sasSpectrumHeader, array) == 93 * 4);
static_assert(offsetof(sasSpectrumHeader, stringSpace) == 103 * 4);
static_assert(offsetof(sasSpectrumHeader, countSpace) == 106 * 4);

uint32_t sasSwapLong(uint32_t word);

inline bool sasIsSpectrum(const sasSpectrumHeader& h) {
  return h.magic == SAS_MAGIC || h.magic == SAS_MAGIC_SWAPPED;
}
inline bool sasIsSwapped(const sasSpectrumHeader& h) { return h.magic == SAS_MAGIC_SWAPPED; }

// Every numeric word is read and written through these, so both byte orders work.
inline int32_t sasGet(const sasSpectrumHeader& h, const int32_t& word) {
  return sasIsSwapped(h) ? static_cast<int32_t>(sasSwapLong(static_cast<uint32_t>(word))) : word;
}
inline void sasPut(const sasSpectrumHeader& h, int32_t& word, int32_t value) {
  word = sasIsSwapped(h) ? static_cast<int32_t>(sasSwapLong(static_cast<uint32_t>(value))) : value;
}

// The current time in GMT as "dd-Mon-yyyy hh:mm:ss", exactly 20 characters.
std::string_view sasTimeText();
// The same for a given time, so the form can be checked.
std::string_view sasTimeText(int64_t secondsSinceEpoch);

// Fills a fresh header: magic, version 1, name, dimension, times, and every
// axis, string, array and space word unset.
void sasInitHeader(sasSpectrumHeader& h, std::string_view name, int32_t dimension);
void sasTouchHeader(sasSpectrumHeader& h);

// Prints the header word by word through sasPrintf.
void sasDumpHeader(const sasSpectrumHeader& h);
