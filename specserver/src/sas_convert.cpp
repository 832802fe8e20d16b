/*
 * Converts arrays of counts between the seven types and reports values that do not fit.
 * sasConvertCounts first asks whether the two types share their bytes; if so it copies them or
 * hands back the source, else it calls the routine kConverters holds for the pair. Either path
 * yields one flag for the whole run, which is then folded into the caller's status word. Byte
 * order is a separate step, sasSwapElements.
 */
#include "sas_convert.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "sas_error.h"
#include "torva/trace_address.h"

namespace {

constexpr std::size_t kElementSize[SAS_TYPES] = {1, 1, 2, 2, 4, 4, 4};

// A float becomes an integer by truncation toward zero. It fits when its
// integer part lies in the destination's range; one that does not (not a
// number included) is held to the range, so that a flagged count reads as
// the nearest the type holds rather than as a wrapped or arbitrary one.
template <class D>
bool fromFloat(float x, D& out) {
  // The limits are compared as doubles, which hold each 32-bit bound exactly. As a float,
  // 4294967295 would round up to 4294967296, and that value would pass the test and reach a cast
  // with no defined result.
  constexpr double low = std::numeric_limits<D>::min();
  constexpr double high = std::numeric_limits<D>::max();
  const double v = std::trunc(double{x});
  if (v >= low && v <= high) {
    out = static_cast<D>(v);
    return false;
  }
  // Not a number fails both comparisons and so gets 0. For U8, 300.7 gives 255 and -1.5 gives 0,
  // both flagged, while -0.9 truncates to zero and fits.
  out = v > high ? std::numeric_limits<D>::max() : v < low ? std::numeric_limits<D>::min() : D{0};
  return true;
}

template <int S, int D>
bool convertRun(const void* source, void* destination, std::size_t count) {
  using Src = typename sasElement<S>::type;
  using Dst = typename sasElement<D>::type;
  // Elements are accessed through typed pointers, so both buffers must be aligned for their types.
  const Src* in = static_cast<const Src*>(source);
  Dst* out = static_cast<Dst*>(destination);
  bool flagged = false;
  if constexpr (S == D) {
    std::memmove(out, in, count * sizeof(Src));
  } else if constexpr (S == SAS_TYPE_FLOAT) {
    for (std::size_t i = 0; i < count; ++i) flagged |= fromFloat(in[i], out[i]);
  } else if constexpr (D == SAS_TYPE_FLOAT) {
    // Never flagged, though large 32-bit counts round: 16777217 becomes 16777216.
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]);
  } else {
    // An integer that does not fit keeps its low bytes, and is flagged.
    for (std::size_t i = 0; i < count; ++i) {
      // The test compares by value, whatever the signedness: 300 into U8 is flagged and stores 44,
      // -1 into U16 is flagged and stores 65535.
      flagged |= !std::in_range<Dst>(in[i]);
      out[i] = static_cast<Dst>(in[i]);
    }
  }
  return flagged;
}

using Converter = bool (*)(const void*, void*, std::size_t);

template <int S, int... D>
constexpr auto rowFor(std::integer_sequence<int, D...>) {
  return std::array<Converter, SAS_TYPES>{&convertRun<S, D>...};
}
template <int... S>
constexpr auto tableFor(std::integer_sequence<int, S...> seq) {
  return std::array<std::array<Converter, SAS_TYPES>, SAS_TYPES>{rowFor<S>(seq)...};
}
// Built at compile time and indexed [source][destination], so the order of the type numbers is the
// order of rows and columns.
constexpr auto kConverters = tableFor(std::make_integer_sequence<int, SAS_TYPES>{});

// Same size, other signedness: the bytes stay; an element with its top bit
// set changes meaning.
bool topBitSet(const void* source, std::size_t count, std::size_t size) {
  static_assert(std::endian::native == std::endian::little,
                "the top bit of an element is looked for in its last byte");
  const auto* bytes = static_cast<const uint8_t*>(source);
  for (std::size_t i = 0; i < count; ++i)
    if (bytes[i * size + size - 1] & 0x80) return true;
  return false;
}

// Flipping the lowest bit pairs each unsigned type with its signed twin: 0 with 1, 2 with 3, 4
// with 5. Renumbering the types would break this.
bool sameBytes(int s, int d) {
  return s == d || (s != SAS_TYPE_FLOAT && d != SAS_TYPE_FLOAT && (s ^ 1) == d);
}

}  // namespace

std::size_t sasElementSize(int type) { return kElementSize[type]; }

std::size_t sasCountElementSize(int32_t type) {
  return (type >= 0 && type <= SAS_TYPE_S16) ? kElementSize[type] : 4;
}

const void* sasConvertCounts(const void* source, void* destination, std::size_t count, int s,
                             int d, uint32_t& status, bool copy, sasDirection direction) {
  std::size_t bytes = count * kElementSize[s];
  if (sasDebug(SAS_DEBUG_WINDOWS))
    sasPrintf("Reading %zu bytes up to " TORVA_HEX_ADDRESS "\n", bytes,
              torva::hexAddress(static_cast<const uint8_t*>(source) + bytes));
  const void* result = destination;
  bool flagged = false;
  if (sameBytes(s, d)) {
    // A set top bit means the value does not fit the twin type, in either direction: U8 200 would
    // read as S8 -56, and S8 -1 as U8 255.
    flagged = s != d && topBitSet(source, count, kElementSize[s]);
    // Without copy the destination stays untouched and the result points into the source, so it
    // lasts only as long as the source does.
    if (copy)
      std::memmove(destination, source, bytes);
    else
      result = source;
  } else {
    if (sasDebug(SAS_DEBUG_WINDOWS))
      sasPrintf("Writing %zu bytes to buffer at " TORVA_HEX_ADDRESS " to " TORVA_HEX_ADDRESS " (%d bytes)\n",
                count * kElementSize[d], torva::hexAddress(destination),
                torva::hexAddress(static_cast<uint8_t*>(destination) + 8191), 8192);
    flagged = kConverters[s][d](source, destination, count);
  }
  if (flagged) status |= SAS_STATUS_OVERFLOW;
  // From a status of 0, a read ends as 1, or 0xFFFFFFFF when flagged; a write ends as 0 or
  // 0xFFFFFFFF. Bits are only added, so an overflow from an earlier call with the same status
  // persists.
  if (direction == sasDirection::read || (status & SAS_STATUS_OVERFLOW)) status |= 1;
  return result;
}

// Goes through memcpy, so the data need not be aligned; element sizes other than 2 and 4 are left
// as they are.
void sasSwapElements(void* data, std::size_t count, std::size_t elementSize) {
  auto* bytes = static_cast<uint8_t*>(data);
  if (elementSize == 2) {
    for (std::size_t i = 0; i < count; ++i) {
      uint16_t v;
      std::memcpy(&v, bytes + 2 * i, 2);
      v = __builtin_bswap16(v);
      std::memcpy(bytes + 2 * i, &v, 2);
    }
  } else if (elementSize == 4) {
    for (std::size_t i = 0; i < count; ++i) {
      uint32_t v;
      std::memcpy(&v, bytes + 4 * i, 4);
      v = __builtin_bswap32(v);
      std::memcpy(bytes + 4 * i, &v, 4);
    }
  }
}
