#include <array>
#include <cstring>

#include "torva/register_tables.h"

namespace torva::tables {
namespace {

// The channel mask words of a channel module, eight channels to a word.
constexpr std::array<int, 8> kMaskWords{0x4, 0x804, 0x1004, 0x1804, 0x2004, 0x2804, 0x3004, 0x3804};

}  // namespace

std::vector<int> channelRowArgs(const RegisterRow& row, int slot, int channel) {
  if (std::strcmp(row.suffix, "Enable") == 0) return {slot, kMaskWords.at(channel / 8), channel % 8};
  return {slot, channel};
}

}  // namespace torva::tables
