/*
 * Moves data to and from a card's registers, over VISA or in library memory. The VISA routines
 * split a bus address into space and offset, pick the call that fits the width, and turn the
 * status into 0 or -1. They use the session that the resource manager opens, so it has to run
 * first. The simulated routines work on an area from simulatedArea, check the whole range, then
 * convert between native integers and big-endian bytes.
 */
#include "transfers.h"

#include <cstdio>
#include <cstring>

#include "torva/msglink.h"

namespace vxi {

namespace {

// Bits 31-30 of a bus address: A16, A24, A32, and no space.
constexpr VisaSpace kSpaces[4] = {kVisaA16, kVisaA24, kVisaA32, 0};

// The top two bits pick the space and offsetOf keeps the other 30: 0x40200110 gives index 1, A24,
// and offset 0x200110.
VisaSpace spaceOf(vxiBusAddress a) { return kSpaces[a >> 30]; }
VisaBusAddress offsetOf(vxiBusAddress a) { return a & 0x3FFFFFFF; }
bool supported(int width) { return width == 8 || width == 16 || width == 32; }

// 0 for a success or a warning; -1, logged, for an error.
int check(VisaStatus status, const char* name) {
  // VISA errors are negative, so a warning counts as done and leaves no log line.
  if (status >= 0) return 0;
  std::string message = statusMessage(session, status, name);
  msgDefineMessage(0, kSource, kError, 0, message.c_str());
  return -1;
}

// The first byte is the most significant: 0x12, 0x34 gives 0x1234.
std::uint32_t load(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// Fills from the last byte back, so the low byte lands at the highest address; bits above the
// width are dropped.
void store(std::uint8_t* p, int bytes, std::uint32_t v) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

// Item i of a caller's buffer of width-bit items.
std::uint32_t item(const void* items, int width, int i) {
  if (width == 8) return static_cast<const std::uint8_t*>(items)[i];
  if (width == 16) return static_cast<const std::uint16_t*>(items)[i];
  return static_cast<const std::uint32_t*>(items)[i];
}

void setItem(void* items, int width, int i, std::uint32_t v) {
  if (width == 8) static_cast<std::uint8_t*>(items)[i] = static_cast<std::uint8_t>(v);
  else if (width == 16) static_cast<std::uint16_t*>(items)[i] = static_cast<std::uint16_t>(v);
  else static_cast<std::uint32_t*>(items)[i] = v;
}

bool inside(SimulatedArea area, unsigned offset, int width, int count) {
  // The sum is 64-bit so that a large offset or count cannot wrap. The sign of count needs its own
  // test: count -1 at offset 16 with width 16 would give end 14 and pass. A negative card offset
  // arrives as a huge unsigned number and fails the size test.
  std::uint64_t end = offset + static_cast<std::uint64_t>(count) * (width / 8);
  if (area.bytes && count >= 0 && end <= area.size) return true;
  if (tracing()) std::printf("Bad Address\n");
  return false;
}

}  // namespace

// A failed transfer still overwrites *value; an unsupported width leaves it alone. Narrow data is
// zero-extended, so a byte of 0xFF reads as 255.
int rdVME(vxiBusAddress address, int* value, int width) {
  if (!supported(width)) return -1;
  VisaStatus st;
  std::uint32_t datum = 0;
  if (width == 8) {
    std::uint8_t v = 0;
    st = viIn8(session, spaceOf(address), offsetOf(address), &v);
    datum = v;
  } else if (width == 16) {
    std::uint16_t v = 0;
    st = viIn16(session, spaceOf(address), offsetOf(address), &v);
    datum = v;
  } else {
    st = viIn32(session, spaceOf(address), offsetOf(address), &datum);
  }
  *value = static_cast<int>(datum);
  return check(st, "rdVME");
}

int wrVME(vxiBusAddress address, int value, int width) {
  if (!supported(width)) return -1;
  // Narrower widths send just the low bits: 0x1234 at width 8 puts 0x34 on the bus.
  auto v = static_cast<std::uint32_t>(value);
  VisaStatus st = width == 8    ? viOut8(session, spaceOf(address), offsetOf(address), static_cast<std::uint8_t>(v))
                  : width == 16 ? viOut16(session, spaceOf(address), offsetOf(address), static_cast<std::uint16_t>(v))
                                : viOut32(session, spaceOf(address), offsetOf(address), v);
  return check(st, "wrVME");
}

// A negative count would let VISA run past the caller's buffer: refused.
int readBlock(vxiBusAddress address, int width, void* buffer, int count) {
  if (!supported(width) || count < 0) return -1;
  VisaSpace space = spaceOf(address);
  VisaBusAddress offset = offsetOf(address);
  auto n = static_cast<VisaBusSize>(count);
  VisaStatus st = width == 8    ? viMoveIn8(session, space, offset, n, static_cast<std::uint8_t*>(buffer))
                  : width == 16 ? viMoveIn16(session, space, offset, n, static_cast<std::uint16_t*>(buffer))
                                : viMoveIn32(session, space, offset, n, static_cast<std::uint32_t*>(buffer));
  return check(st, "vxiReadBlock");
}

int writeBlock(vxiBusAddress address, int width, const void* buffer, int count) {
  if (!supported(width) || count < 0) return -1;
  VisaSpace space = spaceOf(address);
  VisaBusAddress offset = offsetOf(address);
  auto n = static_cast<VisaBusSize>(count);
  VisaStatus st = width == 8 ? viMoveOut8(session, space, offset, n, static_cast<const std::uint8_t*>(buffer))
                  : width == 16
                      ? viMoveOut16(session, space, offset, n, static_cast<const std::uint16_t*>(buffer))
                      : viMoveOut32(session, space, offset, n, static_cast<const std::uint32_t*>(buffer));
  return check(st, "vxiWriteBlock");
}

// The slot must be valid, since neither lookup checks it. The memory pointer lasts until the
// vector is next assigned, so take a fresh area for each access.
SimulatedArea simulatedArea(int slot, bool configuration) {
  if (configuration) return {simulatedConfiguration(slot), 64};
  auto& memory = simulatedMemory(slot);
  return {memory.data(), memory.size()};
}

int simulatedRead(SimulatedArea area, unsigned offset, int width, int* value) {
  if (!supported(width) || !inside(area, offset, width, 1)) return -1;
  *value = static_cast<int>(load(area.bytes + offset, width / 8));
  return 0;
}

int simulatedWrite(SimulatedArea area, unsigned offset, int width, int value) {
  if (!supported(width) || !inside(area, offset, width, 1)) return -1;
  store(area.bytes + offset, width / 8, static_cast<std::uint32_t>(value));
  return 0;
}

int simulatedReadBlock(SimulatedArea area, unsigned offset, int width, void* items, int count) {
  // An unsupported width fails first, without the "Bad Address" line. The whole block is then
  // checked before item 0 moves, so a refused block leaves the buffer untouched.
  if (!supported(width)) return -1;
  if (!inside(area, offset, width, count)) return -1;
  int bytes = width / 8;
  for (int i = 0; i < count; ++i) setItem(items, width, i, load(area.bytes + offset + i * bytes, bytes));
  return 0;
}

int simulatedWriteBlock(SimulatedArea area, unsigned offset, int width, const void* items, int count) {
  if (!supported(width)) return -1;
  if (!inside(area, offset, width, count)) return -1;
  int bytes = width / 8;
  for (int i = 0; i < count; ++i) store(area.bytes + offset + i * bytes, bytes, item(items, width, i));
  return 0;
}

}  // namespace vxi
