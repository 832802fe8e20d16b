// The eight access routines: trace, address check, the mode without hardware,
// the inhibit check, then the transfer.
#include <cstdio>
#include <optional>

#include "transfers.h"

namespace vxi {

namespace {

// Where one access goes, worked out once so that the later steps need no slot arithmetic. A real
// slot is reached through address, a simulated one through offset within its area; an address of 0
// makes prepare refuse the access.
struct Target {
  int slot;
  vxiBusAddress address;
  unsigned offset;     // within the card, or within the configuration registers
  bool configuration;  // a short (A16 configuration register) access
};

Target channelTarget(int slot, int channel, int offset) {
  // The channel goes in from bit 8 up: channel 2 with offset 0x10 gives 0x210. The parts are ORed,
  // not added, so an offset above 0xFF shares bits with the channel: channel 1 with offset 0x104
  // stays 0x104.
  unsigned cardOffset = static_cast<unsigned>(offset | (channel << 8));
  return {slot, vxiAddress(slot, static_cast<int>(cardOffset)), cardOffset, false};
}

Target shortTarget(int slot, int offset) {
  return {slot, shortAddress(slot, offset), static_cast<unsigned>(offset), true};
}

// Everything before the transfer. A result ends the routine with it; none
// means: go on and transfer. Without hardware a single read gives 0 in
// readValue; a block read leaves the caller's buffer as it was.
std::optional<int> prepare(const Target& t, bool askGoing, int* readValue = nullptr) {
  // This comes before the NoVXIMode test, so a bad address fails without hardware too.
  if (t.address == 0) {
    if (tracing()) std::printf("Bad Address\n");
    return -1;
  }
  if (tracing()) std::printf("address= %x  card offset= %x ; \n", t.address, t.offset);
  if (NoVXIMode) {
    if (readValue) *readValue = 0;
    std::printf("\n");
    return 0;
  }
  // Asked last, so a bad address or the mode without hardware settles the result first.
  if (askGoing && vxiGoing(t.slot)) {
    if (tracing()) std::printf("Inhibit Failed\n");
    return -1;
  }
  return std::nullopt;
}

SimulatedArea area(const Target& t) { return simulatedArea(t.slot, t.configuration); }

// Turns any nonzero transfer result into -1. The success text is itself a printf format: "OK\n"
// has no conversion and ignores datum, while the read texts print it with one %x.
int finish(int transferred, const char* success, int datum = 0) {
  if (transferred != 0) return -1;
  if (tracing()) std::printf(success, datum);
  return 0;
}

int readOne(const Target& t, bool askGoing, int width, int* value, const char* success) {
  // The test is whether a result is present, not whether it is nonzero: the 0 from NoVXIMode also
  // returns here, before any transfer.
  if (auto result = prepare(t, askGoing, value)) return *result;
  // A simulated slot must branch off here, because its address is synthetic and must not reach
  // rdVME.
  int rc = simulated(t.slot) ? simulatedRead(area(t), t.offset, width, value) : rdVME(t.address, value, width);
  // The value is looked at only after a successful read, and then even with tracing off, so the
  // caller's pointer must be valid.
  return finish(rc, success, rc == 0 ? *value : 0);
}

int writeOne(const Target& t, bool askGoing, int width, int value) {
  // Without hardware this returns 0 and the value is dropped.
  if (auto result = prepare(t, askGoing)) return *result;
  int rc = simulated(t.slot) ? simulatedWrite(area(t), t.offset, width, value) : wrVME(t.address, value, width);
  return finish(rc, "OK\n");
}

int writeRoutine(const char* name, bool askGoing, int slot, int channel, int offset, int width, int value) {
  if (tracing())
    std::printf("%s: slot= %d, channel= %d, offset= 0x%x, width= %d, data= 0x%x ; \n", name, slot, channel, offset,
                width, value);
  return writeOne(channelTarget(slot, channel, offset), askGoing, width, value);
}

// The transfer runs at most once, after prepare lets it through and before this routine returns,
// so the callers' lambdas can safely capture their parameters by reference.
template <class Transfer>
int blockRoutine(const char* name, int slot, int channel, int offset, int width, int count, Transfer transfer) {
  if (tracing())
    std::printf("%s: slot= %d, channel= %d, offset= 0x%x, width= %d, length= %d ; \n", name, slot, channel, offset,
                width, count);
  Target t = channelTarget(slot, channel, offset);
  if (auto result = prepare(t, true)) return *result;
  return finish(transfer(t), "OK\n");
}

// Shared with vxiReadNI, whose trace therefore also begins with vxiRead.
constexpr const char* kReadHead = "vxiRead: slot= %d, channel= %d, offset= 0x%x, width= %d, ; \n";
constexpr const char* kReadSuccess = "OK - data= 0x%x\n";

}  // namespace

}  // namespace vxi

using namespace vxi;

int vxiRead(int slot, int channel, int offset, int width, int* value) {
  if (tracing()) std::printf(kReadHead, slot, channel, offset, width);
  return readOne(channelTarget(slot, channel, offset), true, width, value, kReadSuccess);
}

int vxiReadNI(int slot, int channel, int offset, int width, int* value) {
  if (tracing()) std::printf(kReadHead, slot, channel, offset, width);
  // Passing false skips only the vxiGoing question; the address check and NoVXIMode still apply.
  return readOne(channelTarget(slot, channel, offset), false, width, value, kReadSuccess);
}

int vxiWrite(int slot, int channel, int offset, int width, int value) {
  return writeRoutine("vxiWrite", true, slot, channel, offset, width, value);
}

int vxiWriteNI(int slot, int channel, int offset, int width, int value) {
  return writeRoutine("vxiWriteNI", false, slot, channel, offset, width, value);
}

int vxiReadBlock(int slot, int channel, int offset, int width, void* buffer, int count) {
  return blockRoutine("vxiReadBlock", slot, channel, offset, width, count, [&](const Target& t) {
    return simulated(slot) ? simulatedReadBlock(area(t), t.offset, width, buffer, count)
                           : readBlock(t.address, width, buffer, count);
  });
}

int vxiWriteBlock(int slot, int channel, int offset, int width, const void* buffer, int count) {
  return blockRoutine("vxiWriteBlock", slot, channel, offset, width, count, [&](const Target& t) {
    return simulated(slot) ? simulatedWriteBlock(area(t), t.offset, width, buffer, count)
                           : writeBlock(t.address, width, buffer, count);
  });
}

int vxiShortRead(int slot, int offset, int width, int* value) {
  if (tracing()) std::printf("vxiShortRead: slot= %d, offset= 0x%x, width= %d, ; \n", slot, offset, width);
  return readOne(shortTarget(slot, offset), true, width, value, "OK data= 0x%x\n");
}

int vxiShortWrite(int slot, int offset, int width, int value) {
  if (tracing())
    std::printf("vxiShortWrite: slot= %d, offset= 0x%x, width= %d, data= 0x%x ; \n", slot, offset, width, value);
  return writeOne(shortTarget(slot, offset), true, width, value);
}

// A nonzero result would make prepare end single, block and short accesses to the slot with -1,
// except through the NI forms.
int vxiGoing(int slot) { return 0; }
