// A recording stand-in for the vxi library, for the register classes' unit
// tests: no crate, no broker. It is built as a library named libvxi.so; a
// test loads it before any plug-in, so the plug-ins' own dependency on vxi
// binds to it. Every call is recorded; registers are a map the test fills.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace torva::classes::testing {

struct BusCall {
  std::string routine;  // "vxiRead", "vxiWriteNI", "vxiShortWrite", ...
  int slot = 0;
  int channel = 0;
  int offset = 0;
  int width = 0;
  uint32_t value = 0;  // written, or read

  bool operator==(const BusCall&) const = default;
};

enum class Space { memory, config };

// A register: its address space, slot and card offset (offset | channel << 8,
// as vxi forms it; the A16 configuration offset for short accesses).
using RegisterKey = std::tuple<Space, int, int>;

inline uint32_t widthMask(int width) {
  return width == 8 ? 0xFFu : width == 16 ? 0xFFFFu : 0xFFFFFFFFu;
}

class FakeBus {
 public:
  std::vector<BusCall> calls;
  // Register contents; a register never written reads 0.
  std::map<RegisterKey, uint32_t> registers;
  // Inputs of the module: registers whose reads give this value whatever is
  // written to them (a status or data register).
  std::map<RegisterKey, uint32_t> inputs;
  // Values that successive reads of a register return before its contents.
  std::map<RegisterKey, std::deque<uint32_t>> queuedReads;
  // Registers whose every access fails.
  std::set<RegisterKey> failing;
  // Items last written by a block write at a register; block reads there
  // return them (and 0 past their end).
  std::map<RegisterKey, std::vector<uint32_t>> blocks;
  int goingSlot = -1;  // the slot vxiGoing reports busy, -1 for none
  uint32_t memoryBase[13] = {};
  uint32_t configBase[13] = {};

  void reset() { *this = FakeBus(); }

  int read(const char* routine, Space space, int slot, int channel, int offset, int width,
           int* value) {
    RegisterKey key{space, slot, space == Space::memory ? (offset | channel << 8) : offset};
    uint32_t datum = 0;
    auto queued = queuedReads.find(key);
    if (queued != queuedReads.end() && !queued->second.empty()) {
      datum = queued->second.front();
      queued->second.pop_front();
    } else if (auto input = inputs.find(key); input != inputs.end()) {
      datum = input->second;
    } else {
      auto stored = registers.find(key);
      if (stored != registers.end()) datum = stored->second;
    }
    datum &= widthMask(width);
    calls.push_back({routine, slot, channel, offset, width, datum});
    if (!reachable(key, width)) return -1;
    *value = static_cast<int>(datum);
    return 0;
  }

  int write(const char* routine, Space space, int slot, int channel, int offset, int width,
            int value) {
    RegisterKey key{space, slot, space == Space::memory ? (offset | channel << 8) : offset};
    uint32_t datum = static_cast<uint32_t>(value) & widthMask(width);
    calls.push_back({routine, slot, channel, offset, width, datum});
    if (!reachable(key, width)) return -1;
    registers[key] = datum;
    return 0;
  }

  int readBlock(int slot, int channel, int offset, int width, void* buffer, int count) {
    RegisterKey key{Space::memory, slot, offset | channel << 8};
    calls.push_back({"vxiReadBlock", slot, channel, offset, width, static_cast<uint32_t>(count)});
    if (failing.count(key) || !validWidth(width) || count < 0) return -1;
    const auto& items = blocks[key];
    for (int i = 0; i < count; ++i) {
      uint32_t item = i < static_cast<int>(items.size()) ? items[i] : 0;
      storeItem(buffer, i, width, item);
    }
    return 0;
  }

  int writeBlock(int slot, int channel, int offset, int width, const void* buffer, int count) {
    RegisterKey key{Space::memory, slot, offset | channel << 8};
    calls.push_back({"vxiWriteBlock", slot, channel, offset, width, static_cast<uint32_t>(count)});
    if (failing.count(key) || !validWidth(width) || count < 0) return -1;
    auto& items = blocks[key];
    items.clear();
    for (int i = 0; i < count; ++i) items.push_back(loadItem(buffer, i, width));
    return 0;
  }

  // The calls that moved data (reads and writes), in order.
  std::vector<BusCall> transfers() const {
    std::vector<BusCall> moved;
    for (const auto& call : calls)
      if (call.routine != "vxiGoing") moved.push_back(call);
    return moved;
  }

 private:
  static bool validWidth(int width) { return width == 8 || width == 16 || width == 32; }

  // As vxi: configuration offsets are 0-63, widths 8, 16 or 32.
  bool reachable(const RegisterKey& key, int width) const {
    if (std::get<Space>(key) == Space::config && (std::get<2>(key) < 0 || std::get<2>(key) > 63))
      return false;
    return validWidth(width) && !failing.count(key);
  }

  static void storeItem(void* buffer, int i, int width, uint32_t item) {
    if (width == 8) static_cast<uint8_t*>(buffer)[i] = static_cast<uint8_t>(item);
    if (width == 16) static_cast<uint16_t*>(buffer)[i] = static_cast<uint16_t>(item);
    if (width == 32) static_cast<uint32_t*>(buffer)[i] = item;
  }
  static uint32_t loadItem(const void* buffer, int i, int width) {
    if (width == 8) return static_cast<const uint8_t*>(buffer)[i];
    if (width == 16) return static_cast<const uint16_t*>(buffer)[i];
    return static_cast<const uint32_t*>(buffer)[i];
  }
};

}  // namespace torva::classes::testing
