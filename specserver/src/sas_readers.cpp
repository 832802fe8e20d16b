// Compressed window reads: each cell of cx x cy channels gives its largest
// count (starting from 0, so a cell of negative counts gives 0).
#include <algorithm>
#include <vector>

#include "sas_convert.h"
#include "sas_error.h"
#include "sas_window.h"

namespace {

// Numbers the window's cells row by row, with the second axis running fastest, and starts at cell
// offset. Maxima are gathered in the array's own type and converted to the wanted type in one go
// at the end. buffer must hold count elements of the wanted type.
template <int T>
const void* sasReadWindow(const sasArrayView& array, void* buffer, const sasWindowShape& w,
                          int wanted, const uint32_t* compression, uint64_t offset,
                          std::size_t count, uint32_t& status) {
  using E = typename sasElement<T>::type;
  if (w.dimension > 2 || w.dimension < 1) {
    sasSetError(SAS_E_SERVER, "Compressed reads need one or two axes");
    return nullptr;
  }
  const E* counts = static_cast<const E*>(array.start);
  bool twoAxes = w.dimension == 2;
  int64_t rowLength = twoAxes ? w.range[1] : 1;
  int64_t cx = std::max<uint32_t>(compression[0], 1);
  int64_t cy = twoAxes ? std::max<uint32_t>(compression[1], 1) : 1;
  int64_t base1 = twoAxes ? w.base[1] : 0;
  int64_t windowBase1 = twoAxes ? w.windowBase[1] : 0;
  // Division drops a partial cell at the edge: 10 channels with cx = 4 give 2 cells. A compression
  // larger than the window gives none, and the reply is all zeros.
  uint64_t cellRows = static_cast<uint64_t>(w.windowSize[0] / cx);
  uint64_t cellColumns = twoAxes ? static_cast<uint64_t>(w.windowSize[1] / cy) : 1;

  std::vector<E> maxima;
  maxima.reserve(count);
  // The test on cellColumns comes first because it guards the divisions by it.
  for (uint64_t n = offset; cellColumns > 0 && maxima.size() < count && n / cellColumns < cellRows; ++n) {
    int64_t x0 = w.windowBase[0] + static_cast<int64_t>(n / cellColumns) * cx;
    int64_t x1 = windowBase1 + static_cast<int64_t>(n % cellColumns) * cy;
    E largest = 0;
    for (int64_t i = 0; i < cx; ++i) {
      // With bases 0, a row length of 100, x0 = 2 and x1 = 5, the first row of the cell starts at
      // element 205. A negative result would turn into a huge unsigned value and stop at the bound
      // below.
      uint64_t first = static_cast<uint64_t>((x0 + i - w.base[0]) * rowLength + (x1 - base1));
      if (first >= array.elements) break;
      uint64_t end = std::min<uint64_t>(first + static_cast<uint64_t>(cy), array.elements);
      for (uint64_t index = first; index < end; ++index)
        if (counts[index] > largest) largest = counts[index];
    }
    maxima.push_back(largest);
  }
  sasConvertCounts(maxima.data(), buffer, maxima.size(), T, wanted, status, true, sasDirection::read);
  uint8_t* tail = static_cast<uint8_t*>(buffer) + maxima.size() * sasElementSize(wanted);
  // Cells past the window's end read as zero, so the buffer always holds count elements.
  std::fill(tail, tail + (count - maxima.size()) * sasElementSize(wanted), uint8_t{0});
  // Bit 0 is set on every successful return, whatever the conversion reported.
  status |= 1;
  return buffer;
}

}  // namespace

// Indexed by the array's data type.
const sasWindowReader sasWindowReaders[SAS_TYPES] = {
    &sasReadWindow<SAS_TYPE_U8>,  &sasReadWindow<SAS_TYPE_S8>,  &sasReadWindow<SAS_TYPE_U16>,
    &sasReadWindow<SAS_TYPE_S16>, &sasReadWindow<SAS_TYPE_U32>, &sasReadWindow<SAS_TYPE_S32>,
    &sasReadWindow<SAS_TYPE_FLOAT>,
};
