// One count of each data type (0 unsigned 8, 1 signed 8, 2 unsigned 16,
// 3 signed 16, 4 unsigned 32, 5 signed 32, 6 float) as the bytes of an
// element in the host's order, and back, for tests of the conversions. The
// value must lie in the type's range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline std::size_t countSize(int type) { return type < 2 ? 1 : type < 4 ? 2 : 4; }

inline void storeCount(uint8_t* p, int type, double v) {
  auto store = [p](auto x) { std::memcpy(p, &x, sizeof x); };
  switch (type) {
    case 0: store(static_cast<uint8_t>(v)); break;
    case 1: store(static_cast<int8_t>(v)); break;
    case 2: store(static_cast<uint16_t>(v)); break;
    case 3: store(static_cast<int16_t>(v)); break;
    case 4: store(static_cast<uint32_t>(v)); break;
    case 5: store(static_cast<int32_t>(v)); break;
    default: store(static_cast<float>(v)); break;
  }
}

inline double loadCount(const uint8_t* p, int type) {
  auto load = [p](auto x) {
    std::memcpy(&x, p, sizeof x);
    return static_cast<double>(x);
  };
  switch (type) {
    case 0: return load(uint8_t{});
    case 1: return load(int8_t{});
    case 2: return load(uint16_t{});
    case 3: return load(int16_t{});
    case 4: return load(uint32_t{});
    case 5: return load(int32_t{});
    default: return load(float{});
  }
}
