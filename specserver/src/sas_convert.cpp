#include "sas_convert.h"

#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#include "sas_error.h"
#include "torva/trace_address.h"

namespace {

constexpr std::size_t kElementSize[SAS_TYPES] = {1, 1, 2, 2, 4, 4, 4};

// Which bits of an integer source element (read as unsigned of its width)
// make it not fit the destination: rows destination, columns source. The
// table is the server's long-standing report, so a value that fits but has a
// listed bit set is still flagged (200 from signed 16 to unsigned 8).
constexpr uint32_t kOverflowBits[SAS_TYPES][SAS_TYPES - 1] = {
    {0, 0x80, 0xFF00, 0xFF80, 0xFFFFFF00, 0xFFFFFF80},
    {0x80, 0, 0xFF80, 0xFF00, 0xFFFFFF80, 0xFFFFFF00},
    {0, 0x80, 0, 0x8000, 0xFFFF0000, 0xFFFF8000},
    {0x80, 0, 0x8000, 0, 0xFFFF8000, 0xFFFF0000},
    {0, 0x80, 0, 0x8000, 0, 0x80000000},
    {0x80, 0, 0x8000, 0, 0x80000000, 0},
    {0, 0, 0, 0, 0, 0},
};

// The float range each integer destination accepts without a flag; the
// 32-bit bounds are 2^32 and 2^31, not one less.
struct FloatRange {
  double low, high;
};
constexpr FloatRange kFloatRange[SAS_TYPES - 1] = {
    {0, 255}, {-128, 127}, {0, 65535}, {-32768, 32767}, {0, 4294967296.0}, {-2147483648.0, 2147483648.0},
};

template <class D>
D fromFloat(float x) {
  // Truncation toward zero to 64 bits, whose low bytes form the result; a
  // value no 64-bit integer holds (flagged anyway) gives 0.
  double v = x;
  if (!(v > -9.2e18 && v < 9.2e18)) return 0;
  return static_cast<D>(static_cast<int64_t>(v));
}

template <int S, int D>
bool convertRun(const void* source, void* destination, std::size_t count) {
  using Src = typename sasElement<S>::type;
  using Dst = typename sasElement<D>::type;
  const Src* in = static_cast<const Src*>(source);
  Dst* out = static_cast<Dst*>(destination);
  bool flagged = false;
  if constexpr (S == D) {
    std::memmove(out, in, count * sizeof(Src));
  } else if constexpr (S == SAS_TYPE_FLOAT) {
    constexpr FloatRange r = kFloatRange[D];
    for (std::size_t i = 0; i < count; ++i) {
      double v = in[i];
      flagged |= !(v >= r.low && v <= r.high);
      out[i] = fromFloat<Dst>(in[i]);
    }
  } else if constexpr (D == SAS_TYPE_FLOAT) {
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]);
  } else {
    using Bits = std::make_unsigned_t<Src>;
    constexpr uint32_t mask = kOverflowBits[D][S];
    for (std::size_t i = 0; i < count; ++i) {
      flagged |= (static_cast<Bits>(in[i]) & mask) != 0;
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
    flagged = s != d && topBitSet(source, count, kElementSize[s]);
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
  if (direction == sasDirection::read || (status & SAS_STATUS_OVERFLOW)) status |= 1;
  return result;
}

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
