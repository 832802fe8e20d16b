// Count windows: a box of channels of a spectrum, of which a run of elements
// (numbered row-major with the window sizes as radices) is read or written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sas_header.h"

// The read reply's buffer: the largest read a client can ask for.
inline constexpr std::size_t SAS_READ_BUFFER = 8192;

struct sasWindowShape {
  int dimension = 0;
  int64_t base[SAS_MAX_DIMENSION] = {};   // the spectrum's first channel per axis
  int64_t range[SAS_MAX_DIMENSION] = {};  // and its channels per axis
  int64_t windowBase[SAS_MAX_DIMENSION] = {};
  int64_t windowSize[SAS_MAX_DIMENSION] = {};

  // The window's cells: the product of its sizes.
  uint64_t cells() const;
  // True when every axis but the first covers the spectrum's whole range,
  // so the window is one contiguous run of the array.
  bool wholeRow() const;
};

// One count array: where it starts, its type and how many elements it holds;
// no copy ever reaches past those elements.
struct sasArrayView {
  void* start = nullptr;
  int type = 0;
  std::size_t elements = 0;
};

// The element index of a channel point in the spectrum's array.
int64_t sasWindowIndex(const sasWindowShape& w, const int64_t* point);
// The channel point of the window's element number offset; false when the
// window has no such element.
bool sasWindowPoint(const sasWindowShape& w, uint64_t offset, int64_t* point);
// Moves point to the first channel of the window's next row; -1 when the
// window is exhausted.
int sasNextWindowRow(const sasWindowShape& w, int64_t* point);

// Reads count elements from element offset of the window, converted to the
// wanted type, compressed when any factor is above 1. The result holds count
// elements; those past the window's end read as zero. It is either the array
// itself (a whole-row read needing no conversion) or the buffer, which must
// hold count elements of the wanted type. Null when offset lies outside the
// window or the compression cannot be done (error set).
const void* sasGetWindow(const sasArrayView& array, void* buffer, const sasWindowShape& w,
                         int wanted, const uint32_t* compression, uint64_t offset,
                         std::size_t count, uint32_t& status);
// Stores count elements of data (type in bits 0-7, SAS_HOST_ORDER when not
// to be byte-reversed) from element offset of the window on; elements past
// the window's end are dropped. -1 when offset lies outside the window.
int sasPutWindow(const sasArrayView& array, void* data, const sasWindowShape& w, uint32_t dataType,
                 uint64_t offset, std::size_t count, uint32_t& status);

// Compressed reads: the largest count of each cell of factor x factor
// channels, for spectra of one or two axes; one reader per array type.
using sasWindowReader = const void* (*)(const sasArrayView& array, void* buffer,
                                        const sasWindowShape& w, int wanted,
                                        const uint32_t* compression, uint64_t offset,
                                        std::size_t count, uint32_t& status);
extern const sasWindowReader sasWindowReaders[];
