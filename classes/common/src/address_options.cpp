/*
 * Reads a channel, or a port offset that may carry a channel, from an option's number; a bad
 * number changes neither target.
 */
#include "torva/classes/address_options.h"

namespace torva::classes {

static constexpr uint32_t kMostChannel = 16;
static constexpr uint32_t kMostPortOffset = 4096;

Step readChannel(const OptionValue& value, uint8_t& channel) {
  auto number = value.number();
  if (!number || (static_cast<uint32_t>(*number) & 0xFFFFFFu) > kMostChannel) return Step::bad;
  channel = static_cast<uint8_t>(*number);
  return Step::taken;
}

Step readPortOffset(const OptionValue& value, uint8_t& channel, uint8_t& offset) {
  auto number = value.numberUpTo(kMostPortOffset);
  if (!number) return Step::bad;
  // 0x312 sets channel 3 and offset 0x12, while 0x12 keeps the channel already there.
  if (*number > 0xFF) channel = static_cast<uint8_t>(*number >> 8);
  offset = static_cast<uint8_t>(*number);
  return Step::taken;
}

}  // namespace torva::classes
