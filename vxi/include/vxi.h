// The VXI access library: register access by slot, channel, offset and width,
// the crate's bus addresses found at load, test mode and the mode without
// hardware. Every routine returns 0 on success and -1 on failure unless said
// otherwise; widths are 8, 16 or 32 bits.
#pragma once

#include <cstdint>

#include "torva/export.h"

// Bits 31-30 choose the address space (0 A16, 1 A24, 2 A32), bits 29-0 the
// offset within it; 0 means "no card".
using vxiBusAddress = std::uint32_t;

// Single transfers at card offset (offset | channel << 8). A read stores the
// datum zero-extended; the NI forms skip the vxiGoing inhibit check.
TORVA_API int vxiRead(int slot, int channel, int offset, int width, int* value);
TORVA_API int vxiReadNI(int slot, int channel, int offset, int width, int* value);
TORVA_API int vxiWrite(int slot, int channel, int offset, int width, int value);
TORVA_API int vxiWriteNI(int slot, int channel, int offset, int width, int value);

// Block transfers of count items of width bits (count is items, not bytes).
TORVA_API int vxiReadBlock(int slot, int channel, int offset, int width, void* buffer, int count);
TORVA_API int vxiWriteBlock(int slot, int channel, int offset, int width, const void* buffer,
                            int count);

// Single transfers in the slot's A16 configuration registers, offset 0-63.
TORVA_API int vxiShortRead(int slot, int offset, int width, int* value);
TORVA_API int vxiShortWrite(int slot, int offset, int width, int value);

// Nonzero would inhibit access to the slot; it is 0 for every slot.
TORVA_API int vxiGoing(int slot);

// 0 when the card in the slot shows this model (and manufacturer, unless 0),
// 1 otherwise; 0 for simulated slots.
TORVA_API int vxiCheckModule(int slot, int model, int manufacturer);

// Bus address of a card offset, or 0 when the slot has no memory or the
// offset would leave the address space of the slot's memory. For a slot
// simulated in test mode this is a synthetic address that is never put on the
// bus: do not use it as a host pointer.
TORVA_API vxiBusAddress vxiAddress(int slot, int offset);
// The slot's memory base and configuration-register base found by the scan.
TORVA_API vxiBusAddress rmAddress(int slot);
TORVA_API vxiBusAddress rmShortAddress(int slot);

// Scans the crate the first time it runs (the library runs it when loaded).
TORVA_API void resourceManager(void);

// Give the simulated slots their memory (TestMode: every slot 0-12 gets 32768
// bytes; TestSlot: that slot gets 524288 bytes). For a host program to call.
TORVA_API void TestModeInit(void);
TORVA_API void TestSlotInit(void);

// Read from the NetVars of the same names when the library is loaded.
TORVA_API int ContinueRegardless;
TORVA_API int NoVXIMode;
TORVA_API int TestMode;
TORVA_API int TestSlot;
