// Block copy and clear by element size, and rounding with halves to even.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "shmlib.h"

namespace {

// Element by element in ascending order, never memmove: callers rely on a
// copy onto an overlapping range above the source repeating its elements.
template <typename T>
void copyElements(const void* source, void* destination, int count) {
  const auto* from = static_cast<const unsigned char*>(source);
  auto* to = static_cast<unsigned char*>(destination);
  for (int i = 0; i < count; ++i) {
    T element;
    std::memcpy(&element, from + i * sizeof(T), sizeof(T));
    std::memcpy(to + i * sizeof(T), &element, sizeof(T));
  }
}

template <typename T>
void zeroElements(void* destination, int count) {
  if (count > 0) std::memset(destination, 0, static_cast<std::size_t>(count) * sizeof(T));
}

}  // namespace

void bcopyBytes(const void* source, void* destination, int count) {
  copyElements<std::uint8_t>(source, destination, count);
}
void bcopyWords(const void* source, void* destination, int count) {
  copyElements<std::uint16_t>(source, destination, count);
}
void bcopyLongs(const void* source, void* destination, int count) {
  copyElements<std::uint32_t>(source, destination, count);
}
void bzeroBytes(void* destination, int count) { zeroElements<std::uint8_t>(destination, count); }
void bzeroWords(void* destination, int count) { zeroElements<std::uint16_t>(destination, count); }
void bzeroLongs(void* destination, int count) { zeroElements<std::uint32_t>(destination, count); }

int iround(double x) {
  // Adding 0.5 and truncating rounds 0.49999999999999994 up to 1; rounding in
  // the default mode (to nearest, ties to even) is exact.
  double r = std::nearbyint(x);
  if (std::isnan(r)) return 0;
  if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(r);
}
