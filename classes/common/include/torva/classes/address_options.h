// Options that address a register by the vxi channel argument, as kFlipBit
// and kQueuePort take them: the card offset is then offset | channel << 8.
#pragma once

#include <cstdint>

#include "torva/classes/options.h"

namespace torva::classes {

// -c: a channel of at most 16 (judged on the number's low 24 bits); its low
// byte is kept.
Step readChannel(const OptionValue& value, uint8_t& channel);

// -o: an offset of at most 4096; above 255 its high byte becomes the channel
// and its low byte the offset, so the pair reaches the same card offset.
Step readPortOffset(const OptionValue& value, uint8_t& channel, uint8_t& offset);

}  // namespace torva::classes
