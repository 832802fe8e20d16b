// The address options of the classes that reach a register at offset +
// channel x stride + base (kAnalogOut, kScaled, kBitField, kSpecSlot).
#pragma once

#include <cstdint>
#include <optional>

#include "torva/classes/options.h"

namespace torva::classes {

// The stride of the register tables' per-channel registers.
inline constexpr int32_t kChannelStride = 0x100;

// -s: the slot. Base and stride go back to 0 and 0x100 whether or not the
// slot is good, which is why attribute texts give -s before -a and -z.
template <class R>
Step readSlotResettingAddress(const OptionValue& value, R& r) {
  r.base = 0;
  r.stride = kChannelStride;
  return store(r.slot, value.slot());
}

// -a (base), -c (channel) and -z (stride); nullopt for any other letter.
template <class R>
std::optional<Step> readAddressTerm(char letter, const OptionValue& value, R& r) {
  switch (letter) {
    case 'a': return store(r.base, value.number());
    case 'c': return store(r.channel, value.number());
    case 'z': return store(r.stride, value.number());
    default: return std::nullopt;
  }
}

}  // namespace torva::classes
