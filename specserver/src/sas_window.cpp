/*
 * Copies a rectangular part of a count array into a reply buffer, or received data into the array,
 * converting the element type on the way. The last dimension runs fastest, so a window that is
 * whole in all dimensions but the first is one unbroken run, converted in a single step. Other
 * windows are walked row by row, and compressed reads go to a reader chosen by array type. Offset
 * and count are in window elements, so a window can be moved in pieces. Where the array ends
 * before the window, the plain reads fill up with zeros and writes drop the rest.
 */
#include "sas_window.h"

#include <algorithm>
#include <cstring>

#include "sas_convert.h"
#include "sas_error.h"

// Dimension 0 gives 1, a single cell; a size of 0 in any dimension gives 0, which puts every
// offset out of range.
uint64_t sasWindowShape::cells() const {
  uint64_t n = 1;
  for (int k = 0; k < dimension; ++k) n *= static_cast<uint64_t>(windowSize[k]);
  return n;
}

// The first dimension is left out because part of it still gives adjoining rows: in a 4 by 3 array
// numbered from 1, rows 2 and 3 are elements 3 to 8.
bool sasWindowShape::wholeRow() const {
  for (int k = 1; k < dimension; ++k)
    if (windowBase[k] != base[k] || windowSize[k] != range[k]) return false;
  return true;
}

// With bases 1 and ranges 4 and 3, point (2, 3) gives 1, then 1 * 3 + 2 = 5. The result is not
// compared with the array's length here; the callers do that.
int64_t sasWindowIndex(const sasWindowShape& w, const int64_t* point) {
  int64_t index = 0;
  for (int k = 0; k < w.dimension; ++k) index = index * w.range[k] + (point[k] - w.base[k]);
  return index;
}

// With window base (2, 1) and size (2, 3), offset 4 leaves 4 % 3 = 1 and 4 / 3 = 1, so the point
// is (3, 2). The first test also keeps a size of 0 from reaching the division.
bool sasWindowPoint(const sasWindowShape& w, uint64_t offset, int64_t* point) {
  if (offset >= w.cells()) return false;
  for (int k = w.dimension - 1; k >= 0; --k) {
    uint64_t size = static_cast<uint64_t>(w.windowSize[k]);
    point[k] = w.windowBase[k] + static_cast<int64_t>(offset % size);
    offset /= size;
  }
  return true;
}

// Works like an odometer: the last coordinate returns to its row's start, the one before it steps,
// and a full one carries to the left. -1 means no row is left, which is so at once below two
// dimensions.
int sasNextWindowRow(const sasWindowShape& w, int64_t* point) {
  if (w.dimension < 2) return -1;
  int last = w.dimension - 1;
  point[last] = w.windowBase[last];
  for (int k = last - 1; k >= 0; --k) {
    if (++point[k] - w.windowBase[k] < w.windowSize[k]) return 0;
    point[k] = w.windowBase[k];
  }
  return -1;
}

namespace {

// Calls move(arrayIndex, windowIndex, n) for each run of the window's rows
// from element offset on, within the array's elements; returns how many
// elements were covered (fewer than count when the window or the array ends).
template <class Move>
std::size_t walkRows(const sasArrayView& array, const sasWindowShape& w, uint64_t offset,
                     std::size_t count, Move move) {
  int64_t point[SAS_MAX_DIMENSION] = {};
  if (!sasWindowPoint(w, offset, point)) return 0;
  int last = w.dimension - 1;
  std::size_t done = 0;
  while (done < count) {
    // The first row may be entered in its middle. In a 3 by 3 window, offset 4 and count 4 give a
    // run of 2, then 2 of the next row's 3.
    std::size_t rowLeft =
        w.dimension == 0 ? 1 : static_cast<std::size_t>(w.windowBase[last] + w.windowSize[last] - point[last]);
    std::size_t index = static_cast<std::size_t>(sasWindowIndex(w, point));
    // Must come before the unsigned subtraction below, which would wrap for a row that starts
    // beyond the array.
    if (index >= array.elements) break;
    std::size_t n = std::min({rowLeft, count - done, array.elements - index});
    // The second position counts from 0 in the caller's buffer, whatever the window offset is.
    move(index, done, n);
    done += n;
    if (n < rowLeft && done < count) break;  // the array ended inside the row
    if (done < count && sasNextWindowRow(w, point) != 0) break;
  }
  return done;
}

uint8_t* at(void* base, std::size_t index, int type) {
  return static_cast<uint8_t*>(base) + index * sasElementSize(type);
}

// Without this the end of a short reply would carry whatever the buffer held before.
void zeroTail(void* buffer, std::size_t from, std::size_t count, int type) {
  if (from < count) std::memset(at(buffer, from, type), 0, (count - from) * sasElementSize(type));
}

// An offset equal to cells() is already outside. This test also keeps cells() - offset in
// wholeRowRun from wrapping, so it has to come first.
bool offsetOutside(const sasWindowShape& w, uint64_t offset, const char* trace) {
  if (offset < w.cells()) return false;
  if (sasDebug(SAS_DEBUG_WINDOWS)) sasPrintf("%s out of range\n", trace);
  sasSetError(SAS_E_SERVER, "Window offset out of range");
  return true;
}

// The number of elements of a whole-row window from offset on that the
// window and the array both hold.
std::size_t wholeRowRun(const sasArrayView& array, const sasWindowShape& w, uint64_t offset,
                        std::size_t count, std::size_t& first) {
  int64_t point[SAS_MAX_DIMENSION] = {};
  sasWindowPoint(w, 0, point);
  // Adding offset directly works only because the window is one unbroken run. For a 10 by 100
  // window over an array of 500 elements, offset 450 and count 100 leave 550 in the window but 50
  // in the array, so the result is 50.
  first = static_cast<std::size_t>(sasWindowIndex(w, point)) + offset;
  std::size_t inWindow = static_cast<std::size_t>(w.cells() - offset);
  std::size_t inArray = first < array.elements ? array.elements - first : 0;
  return std::min({count, inWindow, inArray});
}

const void* sasMakeWindow(const sasArrayView& array, void* buffer, const sasWindowShape& w,
                          int wanted, uint64_t offset, std::size_t count, uint32_t& status) {
  if (sasDebug(SAS_DEBUG_WINDOWS)) sasPrintf("Make up window from non contiguous block\n");
  if (offsetOutside(w, offset, "sasMakeWindow")) return nullptr;
  std::size_t done = walkRows(array, w, offset, count, [&](std::size_t index, std::size_t to, std::size_t n) {
    sasConvertCounts(at(array.start, index, array.type), at(buffer, to, wanted), n, array.type,
                     wanted, status, true, sasDirection::read);
  });
  if (done < count) {
    if (sasDebug(SAS_DEBUG_WINDOWS)) sasPrintf("sasMakeWindow out of range\n");
    zeroTail(buffer, done, count, wanted);
  }
  // A read reports bit 0 also when it reached no element of the array (a
  // half-length array ends before its window does).
  status |= 1;
  return buffer;
}

// Elements that fall beyond the array are dropped and the call still succeeds; only an offset
// outside the window is an error.
int sasInsertWindow(const sasArrayView& array, const void* data, const sasWindowShape& w,
                    int dataType, uint64_t offset, std::size_t count, uint32_t& status) {
  if (sasDebug(SAS_DEBUG_WINDOWS)) sasPrintf("Insert window from non contiguous block\n");
  if (offsetOutside(w, offset, "sasInsertWindow")) return SAS_ERROR;
  std::size_t done = walkRows(array, w, offset, count, [&](std::size_t index, std::size_t from, std::size_t n) {
    sasConvertCounts(at(const_cast<void*>(data), from, dataType), at(array.start, index, array.type),
                     n, dataType, array.type, status, true, sasDirection::write);
  });
  if (done < count && sasDebug(SAS_DEBUG_WINDOWS)) sasPrintf("sasInsertWindow out of range\n");
  return SAS_OK;
}

}  // namespace

// Callers must use the returned pointer, not buffer: a complete whole-row run may be served from
// the array's own counts. Null means the offset was refused on one of the uncompressed paths.
const void* sasGetWindow(const sasArrayView& array, void* buffer, const sasWindowShape& w,
                         int wanted, const uint32_t* compression, uint64_t offset,
                         std::size_t count, uint32_t& status) {
  // One compressed dimension is enough to leave the plain paths; factors 0 and 1 both count as
  // uncompressed.
  for (int k = 0; k < w.dimension; ++k)
    if (compression[k] > 1) return sasWindowReaders[array.type](array, buffer, w, wanted, compression, offset, count, status);
  if (!w.wholeRow()) return sasMakeWindow(array, buffer, w, wanted, offset, count, status);

  if (sasDebug(SAS_DEBUG_WINDOWS)) sasPrintf("Get window from contiguous block\n");
  if (offsetOutside(w, offset, "sasGetWindow")) return nullptr;
  std::size_t first = 0;
  std::size_t n = wholeRowRun(array, w, offset, count, first);
  // Only a run that serves the whole reply may be handed out in place.
  bool inPlace = n == count;
  const void* result = sasConvertCounts(at(array.start, first, array.type), buffer, n, array.type,
                                        wanted, status, !inPlace, sasDirection::read);
  // With the numbers given in wholeRowRun, 50 elements are converted and the other 50 of the reply
  // become 0.
  if (!inPlace) zeroTail(buffer, n, count, wanted);
  return result;
}

int sasPutWindow(const sasArrayView& array, void* data, const sasWindowShape& w, uint32_t dataType,
                 uint64_t offset, std::size_t count, uint32_t& status) {
  int type = static_cast<int>(dataType & 0xFF);
  // Done before the paths part, as both convert from host order. The swap works in the caller's
  // buffer, so data no longer holds the bytes as sent, even when the offset is then refused.
  if (!(dataType & SAS_HOST_ORDER)) sasSwapElements(data, count, sasElementSize(type));
  if (!w.wholeRow()) return sasInsertWindow(array, data, w, type, offset, count, status);

  if (sasDebug(SAS_DEBUG_WINDOWS)) sasPrintf("Put window to contiguous block\n");
  if (offsetOutside(w, offset, "sasPutWindow")) return SAS_ERROR;
  std::size_t first = 0;
  // Data beyond the end of the window or the array is left unused, and the result is still SAS_OK.
  std::size_t n = wholeRowRun(array, w, offset, count, first);
  sasConvertCounts(data, at(array.start, first, array.type), n, type, array.type, status, true,
                   sasDirection::write);
  return SAS_OK;
}
