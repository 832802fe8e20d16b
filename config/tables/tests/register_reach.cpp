/*
 * Turns the attribute text of a register row into the card bits that row covers, and compares such
 * results. reaches picks a parser by class name. The parsers apply the options in text order, so
 * the last use of a letter counts, and end in an address, a width, a mask and an access mode.
 * sameRegister and overlap then work on those results alone. Nothing is kept between calls.
 */
#include "register_reach.h"

#include <cstdlib>
#include <string>

#include "table_uses.h"

namespace torva::tables {
namespace {

// Base 0 makes strtol follow the prefix: "0x1F" gives 31, "010" gives 8 and "10" gives 10. Text
// without digits gives 0.
uint32_t number(const std::string& value) { return static_cast<uint32_t>(std::strtol(value.c_str(), nullptr, 0)); }

// Only the first character decides, so "32" is recognised by its '3'; an empty or other value
// falls back to 16.
int width(const std::string& value) {
  switch (value.empty() ? 0 : value[0]) {
    case '8': return 8;
    case '3': return 32;
    default: return 16;
  }
}

Access access(const std::string& value) {
  std::string_view v = std::string_view(value).substr(0, 2);
  if (v == "wo") return Access::WriteOnly;
  if (v == "rw") return Access::ReadWrite;
  if (v == "rc") return Access::ReadClear;
  return Access::ReadOnly;
}

// Shifting a 32-bit value by 32 is undefined in C++, so full width is handled apart; 8 bits give
// (1 << 8) - 1 = 0xff.
uint32_t fullMask(int bits) { return bits >= 32 ? 0xffffffffu : (1u << bits) - 1; }

// Shift and length both zero mean the whole register, the one case where bits matters; a shift
// without a length covers nothing. Shift 4 with length 3 gives 7 << 4 = 0x70.
uint32_t fieldMask(int bits, uint32_t shift, uint32_t length) {
  if (shift == 0 && length == 0) return fullMask(bits);
  if (length == 0) return 0;
  uint32_t field = length >= 32 ? 0xffffffffu : (1u << length) - 1;
  return shift >= 32 ? 0 : field << shift;
}

// The fields of a register addressed as offset + channel x stride + base.
struct Strided {
  uint32_t channel = 0, base = 0, stride = 0, offset = 0, readOffset = 0, shift = 0, length = 0;
  int bits = 16;
  Access mode = Access::ReadOnly;
  // Channel 2, stride 0x100, base 0x40 and offset 6 give 6 + 0x200 + 0x40 = 0x246.
  uint32_t at(uint32_t off) const { return off + channel * stride + base; }
};

std::vector<Reach> fieldRows(std::string_view cls, std::string_view text) {
  Strided s;
  bool specSlot = cls == "kSpecSlot";
  if (cls == "kSwitch") s.mode = Access::ReadWrite;
  for (const auto& [letter, value] : options(text)) {
    switch (letter) {
      // Resets base and stride, so -a and -z take effect only when they follow -s.
      case 's':
        s.base = 0;
        s.stride = cls == "kSwitch" ? 0 : 0x100;
        if (specSlot) s.length = 16, s.shift = 16, s.mode = Access::WriteOnly;
        if (cls == "kSwitch") s.bits = 16, s.length = 0;
        break;
      case 'c': s.channel = number(value); break;
      case 'a': s.base = number(value); break;
      case 'z': s.stride = number(value); break;
      // Sets both offsets, so a separate read offset holds only if -O comes after -o.
      case 'o': s.offset = s.readOffset = number(value); break;
      case 'O': s.readOffset = number(value); break;
      case 'b': s.shift = number(value); break;
      case 'l': s.length = number(value); break;
      // A switch takes the number of bits literally, while the other classes know just 8, 16 and
      // 32.
      case 'w': s.bits = cls == "kSwitch" ? static_cast<int>(number(value)) : width(value); break;
      case 'p':
        if (cls != "kSwitch") s.mode = access(value);
        break;
      default: break;
    }
  }
  // Computed after the loop because width, shift and length may come in any order.
  uint32_t mask = fieldMask(s.bits, s.shift, s.length);
  std::vector<Reach> out{{false, s.at(s.offset), s.bits, mask, s.mode}};
  // A row that reads elsewhere than it writes covers two registers: "-o 4 -O 6" yields one entry
  // for each, with the same mask and mode.
  if (s.readOffset != s.offset) out.push_back({false, s.at(s.readOffset), s.bits, mask, s.mode});
  return out;
}

// The -o value is the whole address here; channel, base and stride options are ignored.
std::vector<Reach> word16(std::string_view text) {
  Reach r{true, 0, 16, 0, Access::ReadOnly};
  uint32_t shift = 0, length = 0;
  for (const auto& [letter, value] : options(text)) {
    if (letter == 'o') r.address = number(value);
    if (letter == 'b') shift = number(value);
    if (letter == 'l') length = number(value);
    if (letter == 'w') r.width = width(value);
    if (letter == 'p') r.access = access(value);
  }
  r.mask = fieldMask(r.width, shift, length);
  return {r};
}

std::vector<Reach> analogOut(std::string_view text) {
  Strided s;
  for (const auto& [letter, value] : options(text)) {
    if (letter == 's') s.base = 0, s.stride = 0x100;
    if (letter == 'c') s.channel = number(value);
    if (letter == 'a') s.base = number(value);
    if (letter == 'z') s.stride = number(value);
    if (letter == 'o') s.offset = number(value);
    if (letter == 'w') s.bits = width(value);
    if (letter == 'p') s.mode = access(value);
  }
  return {{false, s.at(s.offset), s.bits, fullMask(s.bits), s.mode}};
}

// A byte of the 16-bit word at the even address, low half for even bytes.
std::vector<Reach> timingByte(std::string_view text) {
  uint32_t byte = number(optionValue(text, 'o').value_or("0"));
  // Byte 5 becomes address 4 with mask 0xff00 and byte 4 becomes address 4 with mask 0x00ff, so
  // the two halves of a word share a register but no bits.
  return {{false, byte & ~1u, 16, 0xffu << ((byte & 1) * 8), Access::ReadWrite}};
}

// The value register and the range bit of another register.
std::vector<Reach> scaled(std::string_view text) {
  uint32_t channel = 0, base = 0, stride = 0, offset = 0, rangeChannel = 0, rangeBase = 0, rangeOffset = 0, bit = 0;
  for (const auto& [letter, value] : options(text)) {
    switch (letter) {
      case 's': base = rangeBase = 0, stride = 0x100; break;
      case 'c': channel = rangeChannel = number(value); break;
      case 'a': base = rangeBase = number(value); break;
      case 'z': stride = number(value); break;
      case 'o': offset = number(value); break;
      case 'g': rangeOffset = number(value); break;
      // Makes the range offset absolute by dropping base and channel; a later -c or -a would bring
      // them back. With channel 2 and stride 0x100, "-g 0x10" reaches 0x210 but "-G 0x10" reaches
      // 0x10.
      case 'G': rangeOffset = number(value), rangeBase = 0, rangeChannel = 0; break;
      case 'b': bit = number(value); break;
      default: break;
    }
  }
  return {{false, offset + channel * stride + base, 16, 0xffff, Access::ReadWrite},
          {false, rangeOffset + rangeChannel * stride + rangeBase, 16, 1u << bit, Access::ReadWrite}};
}

// Registers addressed by channel << 8 OR offset, a large offset carrying
// its high byte into the channel.
std::vector<Reach> portWord(std::string_view text) {
  uint32_t channel = 0, offset = 0;
  int bits = 0;
  bool a16 = false;
  Access mode = Access::ReadOnly;
  for (const auto& [letter, value] : options(text)) {
    if (letter == 'c') channel = number(value) & 0xff;
    if (letter == 'o') {
      uint32_t o = number(value);
      offset = o & 0xff;
      // Offset 0x1234 splits into channel 0x12 and offset 0x34, replacing an earlier -c; a -c that
      // follows wins instead.
      if (o > 0xff) channel = o >> 8;
    }
    if (letter == 'w') bits = width(value);
    if (letter == 'p') mode = access(value);
    // The second character decides, so "A16" selects this space and "A24" does not.
    if (letter == 'v') a16 = value.size() > 1 && value[1] == '1';
  }
  if (bits == 0) bits = 16;
  uint32_t address = a16 ? offset : (channel << 8 | offset);
  return {{a16, address, bits, fullMask(bits), mode}};
}

}  // namespace

std::vector<Reach> reaches(std::string_view className, std::string_view text) {
  if (className == "kBitField" || className == "kSpecSlot" || className == "kSwitch") return fieldRows(className, text);
  if (className == "kWord16") return word16(text);
  if (className == "kAnalogOut") return analogOut(text);
  if (className == "kTiming") return timingByte(text);
  if (className == "kScaled") return scaled(text);
  if (className == "kLimit")
    return {{false, number(optionValue(text, 'o').value_or("0")), 16, 0xffff, Access::ReadWrite}};
  if (className == "kQueuePort" || className == "kFlipBit") return portWord(text);
  return {};
}

bool wholeRegister(const Reach& r) { return r.mask == fullMask(r.width); }

bool sameRegister(const Reach& a, const Reach& b) {
  return a.a16 == b.a16 && a.address == b.address && a.width == b.width;
}

// Within one register the masks decide. Between different registers only the byte ranges count,
// end excluded: 16 bits at 4 cover bytes 4 and 5, so they meet 32 bits at 4 but not 16 bits at 6.
// An empty mask or different address spaces never overlap.
bool overlap(const Reach& a, const Reach& b) {
  if (a.a16 != b.a16 || a.mask == 0 || b.mask == 0) return false;
  if (sameRegister(a, b)) return (a.mask & b.mask) != 0;
  uint32_t aEnd = a.address + static_cast<uint32_t>(a.width) / 8, bEnd = b.address + static_cast<uint32_t>(b.width) / 8;
  return a.address < bEnd && b.address < aEnd;
}

}  // namespace torva::tables
