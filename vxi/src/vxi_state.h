// What the access routines and the resource manager share inside the library.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "torva/visa.h"
#include "vxi.h"

namespace vxi {

constexpr int kSlots = 13;
constexpr int kSource = 7;
constexpr int kInfo = 3;
constexpr int kError = 5;

// The session opened on the hardware resource; 0 when that failed.
extern VisaSession session;
// Bus addresses found by the scan, by slot; 0 = no card.
extern std::array<vxiBusAddress, kSlots> memoryBase;
extern std::array<vxiBusAddress, kSlots> configBase;

// Points at the NetVar "TraceMode" once it is mapped; read on every access.
extern std::int32_t* traceSwitch;
bool tracing();

bool validSlot(int slot);
// True for a slot that test mode simulates; its accesses never reach the bus.
bool simulated(int slot);
// The library's own memory for a simulated slot (empty until TestModeInit or
// TestSlotInit), and its 64 bytes of configuration registers.
std::vector<std::uint8_t>& simulatedMemory(int slot);
std::uint8_t* simulatedConfiguration(int slot);
// Synthetic, never put on the bus: each simulated slot's window and
// configuration registers get a nonzero address of their own.
vxiBusAddress simulatedMemoryBase(int slot);
vxiBusAddress simulatedConfigurationAddress(int slot, int offset);

// Bus address of a configuration register, or 0.
vxiBusAddress shortAddress(int slot, int offset);

// The message both printed ("%s\n") and sent to the logger with source 7.
void announce(int level, const std::string& text);
// The description VISA gives a status, as "ERROR 0x... (name):  '...'\n".
std::string statusMessage(VisaSession s, VisaStatus status, const char* name);

}  // namespace vxi
