#include "selection_codes.h"

namespace torva::classes {
namespace {

constexpr unsigned kCodeBits = 3;
constexpr unsigned kLastCode = 7;
constexpr int kNotPerChannel = 0x100;
constexpr int kSupply = 0x200;

// Two selections share an analog register; each writes its code and entry
// in both bytes and keeps only its own bits (kSwitch.cpp).
uint32_t inBothBytes(uint32_t y) { return y | y << 8; }

uint32_t codeAndEntry(unsigned code, uint32_t entry) { return code | entry << kCodeBits; }

// The monitor multiplexers of the germanium and Clover cards: group 1 holds
// channels 1 to lastOfGroupOne, four entries each; group 2 the channels above
// them, the first of which, channel 5, at entry part 0; entries 0x100 follow
// in group 2 and entries 0x200 fill group 3. Read finds the channel as
// (h >> 2) - 3 + 4 x group, so a Clover channel 5 sits at (c - 5) x 4 as the
// germanium channel 6 does: placing it at (c - 4) x 4 would make it read as
// channel 6 and collide with the Test-Gen ... Val-Sample entries.
std::optional<uint32_t> monitorCode(uint32_t entry, unsigned channel, unsigned lastOfGroupOne,
                                    unsigned lastChannel) {
  if (entry & kSupply) return codeAndEntry(3, entry - kSupply);
  if (entry & kNotPerChannel) return codeAndEntry(2, entry - kNotPerChannel);
  // Channel 0 has no group: its per-channel entries clear the field.
  if (channel == 0) return 0;
  if (channel >= 1 && channel <= lastOfGroupOne) return codeAndEntry(1, (channel - 1) * 4 + entry);
  if (channel > lastOfGroupOne && channel <= lastChannel)
    return codeAndEntry(2, (channel - 5) * 4 + entry);
  return std::nullopt;
}

std::optional<int> monitorEntry(uint32_t f, unsigned channel, uint32_t entryMask,
                                int lastChannel) {
  uint32_t g = f & kLastCode;
  uint32_t h = (f >> kCodeBits) & entryMask;
  if (g == 3) return kSupply + static_cast<int>(h);
  int shownChannel = static_cast<int>(h >> 2) - 3 + 4 * static_cast<int>(g);
  if (shownChannel == static_cast<int>(channel)) return static_cast<int>(h & 3);
  if (shownChannel > lastChannel) return kNotPerChannel + static_cast<int>(h);
  return std::nullopt;
}

// The BGO monitor multiplexer. The register field gives no room for the
// original's reading of TestGen and DiscThresh, so: entries below 16 are
// group 1, entries above 16 group 2 (16 and 17 are unused), and the
// per-channel entries 0x10A and 0x111 carry the channel as their code with
// 0x0A or 0x11 as entry part, a pair that no other entry uses in groups 1
// and 2.
std::optional<uint32_t> bgoMonitorCode(uint32_t entry, unsigned channel) {
  if (entry & kNotPerChannel) {
    if (channel > kLastCode) return std::nullopt;
    return codeAndEntry(channel, entry - kNotPerChannel);
  }
  return codeAndEntry(entry < 16 ? 1 : 2, entry);
}

std::optional<int> bgoMonitorEntry(const SelectionList& list, uint32_t f, unsigned channel) {
  uint32_t g = f & kLastCode;
  int h = static_cast<int>(f >> kCodeBits);
  if (g == channel && entryName(list, kNotPerChannel + h)) return kNotPerChannel + h;
  if ((g == 1 && h < 16) || (g == 2 && h > 16)) return h;
  return std::nullopt;
}

// The analog outputs of the germanium and Clover cards: two selections share
// one register and each reads only its own bits. The one with shift 0 has its
// code in bits 0-2 and its entry in bits 11-13, with entry bits 3-4 in bits
// 6-7; the other (shift 3 in the tables) has its entry in register bits 3-5
// and 14-15 and its code in bits 8-10.
std::optional<int> halfRegisterEntry(uint32_t f, unsigned code, unsigned shift) {
  uint32_t entry, shownCode;
  if (shift == 0) {
    entry = (((f >> 8) & 0x38) | (f & 0xC0)) >> 3;
    shownCode = f & kLastCode;
  } else {
    entry = ((f >> 8) & 0x18) | (f & kLastCode);
    shownCode = (f >> 5) & kLastCode;
  }
  if (shownCode != code) return std::nullopt;
  return static_cast<int>(entry);
}

}  // namespace

std::optional<uint32_t> encodeSelection(const SelectionList& list, int entry, unsigned channel) {
  auto e = static_cast<uint32_t>(entry);
  switch (list.layout) {
    case Layout::halfRegister:
      if (channel > kLastCode) return std::nullopt;
      return inBothBytes(codeAndEntry(channel, e));
    case Layout::halfRegisterSix: return inBothBytes(codeAndEntry(6, e));
    case Layout::digital:
      // Code 7 marks the entries from 16 on, which are not per channel.
      if (e >= 16) return codeAndEntry(kLastCode, e - 16);
      if (channel >= kLastCode) return std::nullopt;
      return codeAndEntry(channel, e);
    case Layout::bgoAnalog:
      if (channel > kLastCode) return std::nullopt;
      return codeAndEntry(channel, e);
    case Layout::bgoDigital:
    case Layout::cloverDigitalSix:
      // Entry part 11 marks the entries 0x100, with their number as code.
      if (e & kNotPerChannel) return (e - kNotPerChannel) | 0x58;
      if (list.layout == Layout::cloverDigitalSix) return codeAndEntry(6, e);
      if (channel > kLastCode) return std::nullopt;
      return codeAndEntry(channel, e);
    case Layout::geMonitor: return monitorCode(e, channel, 5, 6);
    case Layout::cloverMonitor: return monitorCode(e, channel, 4, 5);
    case Layout::bgoMonitor: return bgoMonitorCode(e, channel);
    case Layout::cloverMonitorSix: return e;
    case Layout::trigAnalog: return e | 0x08;
    case Layout::trigDigital: return e | 0x40;
  }
  return std::nullopt;
}

std::optional<int> decodeSelection(const SelectionList& list, uint32_t f, unsigned channel,
                                   unsigned shift) {
  uint32_t g = f & kLastCode;
  int h = static_cast<int>(f >> kCodeBits);
  switch (list.layout) {
    case Layout::halfRegister: return halfRegisterEntry(f, channel, shift);
    case Layout::halfRegisterSix: return halfRegisterEntry(f, 6, shift);
    case Layout::digital:
      if (g == channel) return h;
      if (g == kLastCode) return h + 16;
      return std::nullopt;
    case Layout::bgoAnalog:
      if (g == channel) return h;
      return std::nullopt;
    case Layout::bgoDigital:
      if (h == 11) return kNotPerChannel + static_cast<int>(g);
      if (g == channel) return h;
      return std::nullopt;
    case Layout::cloverDigitalSix:
      if (g == 6) return h;
      return std::nullopt;
    case Layout::geMonitor: return monitorEntry(f, channel, 0xFFFFFFFFu >> kCodeBits, 6);
    case Layout::cloverMonitor: return monitorEntry(f, channel, 0x0F, 5);
    case Layout::bgoMonitor: return bgoMonitorEntry(list, f, channel);
    case Layout::cloverMonitorSix: return static_cast<int>(f & 0x7F);
    case Layout::trigAnalog:
      if (f & ~0x7u) return static_cast<int>(g);
      return std::nullopt;
    case Layout::trigDigital:
      if (f & ~0x3Fu) return static_cast<int>(f & 0x3F);
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace torva::classes
