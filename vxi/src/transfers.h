// The transfers behind the access routines: over VISA for a slot with a card,
// or in the library's own memory for a slot that test mode simulates.
#pragma once

#include "vxi_state.h"

namespace vxi {

// 0 or -1. A width other than 8, 16 or 32 fails without a VISA call.
int rdVME(vxiBusAddress address, int* value, int width);
int wrVME(vxiBusAddress address, int value, int width);
int readBlock(vxiBusAddress address, int width, void* buffer, int count);
int writeBlock(vxiBusAddress address, int width, const void* buffer, int count);

// The same on a simulated slot's memory (big-endian, as on the bus) at a card
// offset, or on its configuration registers; -1 ("Bad Address" when tracing)
// for anything outside.
struct SimulatedArea {
  std::uint8_t* bytes;
  std::size_t size;
};
SimulatedArea simulatedArea(int slot, bool configuration);
int simulatedRead(SimulatedArea area, unsigned offset, int width, int* value);
int simulatedWrite(SimulatedArea area, unsigned offset, int width, int value);
int simulatedReadBlock(SimulatedArea area, unsigned offset, int width, void* items, int count);
int simulatedWriteBlock(SimulatedArea area, unsigned offset, int width, const void* items, int count);

}  // namespace vxi
