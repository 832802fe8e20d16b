#include "vxi_state.h"

#include <atomic>
#include <cstdio>

#include "torva/msglink.h"

namespace vxi {

VisaSession session = 0;
std::array<vxiBusAddress, kSlots> memoryBase{};
std::array<vxiBusAddress, kSlots> configBase{};

namespace {
std::int32_t traceOff = 0;
std::array<std::vector<std::uint8_t>, kSlots> simulatedMemories;
std::uint8_t simulatedConfigurations[kSlots][64];

// Far from any window the scan can find (bits 31-30 = 3 name no VISA space):
// 1 MiB per slot for memory, then 64 bytes per slot of configuration registers.
constexpr vxiBusAddress kSimulatedMemory = 0xC0000000;
constexpr vxiBusAddress kSimulatedConfiguration = 0xC0D00000;
}  // namespace

std::int32_t* traceSwitch = &traceOff;

// Another process may change the NetVar at any time.
bool tracing() { return std::atomic_ref<std::int32_t>(*traceSwitch).load(std::memory_order_relaxed) != 0; }

bool validSlot(int slot) { return slot >= 0 && slot < kSlots; }

bool simulated(int slot) { return validSlot(slot) && (TestMode != 0 || (TestSlot != 0 && TestSlot == slot)); }

std::vector<std::uint8_t>& simulatedMemory(int slot) { return simulatedMemories[slot]; }
std::uint8_t* simulatedConfiguration(int slot) { return simulatedConfigurations[slot]; }

vxiBusAddress simulatedMemoryBase(int slot) { return kSimulatedMemory + (static_cast<vxiBusAddress>(slot) << 20); }
vxiBusAddress simulatedConfigurationAddress(int slot, int offset) {
  return kSimulatedConfiguration + 64 * slot + offset;
}

void announce(int level, const std::string& text) {
  std::printf("%s\n", text.c_str());
  msgDefineMessage(0, kSource, level, 0, text.c_str());
}

std::string statusMessage(VisaSession s, VisaStatus status, const char* name) {
  char description[kVisaDescriptionSize] = {};
  viStatusDesc(s, status, description);
  description[kVisaDescriptionSize - 1] = '\0';
  char head[64];
  std::snprintf(head, sizeof head, "ERROR 0x%x (", static_cast<unsigned>(status));
  return head + std::string(name) + "):  '" + description + "'\n";
}

}  // namespace vxi
