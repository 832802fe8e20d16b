// The module accesses the classes make through vxi, in the form the classes
// use them. Header-only: only the plug-ins, which link vxi, include it.
#pragma once

#include <cstdint>
#include <optional>

#include "vxi.h"

namespace torva::classes {

// The card offset of a register addressed as offset + channel x stride +
// base (the classes then pass channel 0 to vxi). Wraps like the original's
// 32-bit arithmetic.
inline int cardOffset(int32_t offset, int32_t channel, int32_t stride, int32_t base) {
  return static_cast<int>(static_cast<uint32_t>(offset) +
                          static_cast<uint32_t>(channel) * static_cast<uint32_t>(stride) +
                          static_cast<uint32_t>(base));
}

// A register of the slot's memory; nullopt when the access fails.
inline std::optional<uint32_t> busRead(int slot, int channel, int offset, int width) {
  int value = 0;
  if (vxiRead(slot, channel, offset, width, &value) != 0) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// A register of the slot's A16 configuration space.
inline std::optional<uint32_t> busShortRead(int slot, int offset, int width) {
  int value = 0;
  if (vxiShortRead(slot, offset, width, &value) != 0) return std::nullopt;
  return static_cast<uint32_t>(value);
}

}  // namespace torva::classes
