// The vxi exports over a FakeBus.
#include "fake_bus.h"
#include "torva/export.h"
#include "vxi.h"

using torva::classes::testing::FakeBus;
using torva::classes::testing::Space;

namespace {
// Backs the vxi C functions with a single FakeBus, so that register classes run against a map of
// registers instead of a crate. Single reads and writes pass their routine name and address space
// to the bus, which records the call and finds or stores the value. Tests reach the same object
// through fakeVxiBus, so what they preset is what the classes read. The address functions look
// only at the base tables and leave no record.
FakeBus& bus() {
  static FakeBus instance;
  return instance;
}
}  // namespace

TORVA_API FakeBus* fakeVxiBus() { return &bus(); }

int vxiRead(int slot, int channel, int offset, int width, int* value) {
  return bus().read("vxiRead", Space::memory, slot, channel, offset, width, value);
}
int vxiReadNI(int slot, int channel, int offset, int width, int* value) {
  return bus().read("vxiReadNI", Space::memory, slot, channel, offset, width, value);
}
int vxiWrite(int slot, int channel, int offset, int width, int value) {
  return bus().write("vxiWrite", Space::memory, slot, channel, offset, width, value);
}
int vxiWriteNI(int slot, int channel, int offset, int width, int value) {
  return bus().write("vxiWriteNI", Space::memory, slot, channel, offset, width, value);
}
int vxiShortRead(int slot, int offset, int width, int* value) {
  return bus().read("vxiShortRead", Space::config, slot, 0, offset, width, value);
}
int vxiShortWrite(int slot, int offset, int width, int value) {
  return bus().write("vxiShortWrite", Space::config, slot, 0, offset, width, value);
}
int vxiReadBlock(int slot, int channel, int offset, int width, void* buffer, int count) {
  return bus().readBlock(slot, channel, offset, width, buffer, count);
}
int vxiWriteBlock(int slot, int channel, int offset, int width, const void* buffer, int count) {
  return bus().writeBlock(slot, channel, offset, width, buffer, count);
}
int vxiGoing(int slot) {
  bus().calls.push_back({"vxiGoing", slot, 0, 0, 0, 0});
  return slot == bus().goingSlot ? 1 : 0;
}
int vxiCheckModule(int, int, int) { return 0; }
// A base of 0 means no module, and the result is then 0 rather than the bare offset. With base
// 0x40200000, offset 0x10 gives 0x40200010; slots outside 0-12 would overrun the table.
vxiBusAddress vxiAddress(int slot, int offset) {
  return slot >= 0 && slot <= 12 && bus().memoryBase[slot] ? bus().memoryBase[slot] + offset : 0;
}
vxiBusAddress rmAddress(int slot) { return slot >= 0 && slot <= 12 ? bus().memoryBase[slot] : 0; }
vxiBusAddress rmShortAddress(int slot) {
  return slot >= 0 && slot <= 12 ? bus().configBase[slot] : 0;
}
void resourceManager(void) {}
void TestModeInit(void) {}
void TestSlotInit(void) {}

int ContinueRegardless = 0;
int NoVXIMode = 0;
int TestMode = 0;
int TestSlot = 0;
