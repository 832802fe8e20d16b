// The crate scan that finds every card's bus addresses, the slot address
// lookups, the module identity check and test mode.
#include <cstdio>
#include <string>

#include "ers.h"
#include "shmlib.h"
#include "torva/msglink.h"
#include "vxi_state.h"

// Left undefined by a host program that has no hardware resource to name.
#pragma weak HdwreResource

int ContinueRegardless = 0;
int NoVXIMode = 0;
int TestMode = 0;
int TestSlot = 0;

namespace vxi {

namespace {

bool scanned = false;

constexpr vxiBusAddress kConfigurationStart = 0xC000;
constexpr std::uint64_t kSpaceOffsetMask = 0x3FFFFFFF;
constexpr int kTestModeMemory = 32768;
constexpr int kTestSlotMemory = 524288;

std::string format(const char* pattern, int slot) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, slot);
  return text;
}

// A negative status is printed and logged; the scan goes on regardless.
void reportOnly(VisaSession s, VisaStatus status, const char* name) {
  if (status >= 0) return;
  std::string message = statusMessage(s, status, name);
  std::printf("%s", message.c_str());
  msgDefineMessage(0, kSource, kError, 0, message.c_str());
}

std::string resourceName() {
  const char* name = &HdwreResource && HdwreResource ? HdwreResource : "vxi0";
  return std::string(name) + "::memacc";
}

// The memory base the card's registers give, 0 when it has none reachable.
vxiBusAddress memoryBaseOf(int slot, vxiBusAddress config, std::uint16_t id, std::uint16_t type,
                           std::uint16_t offsetRegister) {
  int space = (id >> 12) & 3;
  int m = type >> 12;
  std::uint64_t t = offsetRegister >> (15 - m);
  switch (space) {
    case 0: return static_cast<vxiBusAddress>(t << (23 - m)) | 0x40000000;
    case 1: {
      std::uint64_t offset = t << (31 - m);
      if (offset <= kSpaceOffsetMask) return static_cast<vxiBusAddress>(offset) | 0x80000000;
      // Bits 31-30 of a bus address choose the space: this window cannot be named.
      char text[128];
      std::snprintf(text, sizeof text, "VXI card in slot %d A32 memory at 0x%llx is beyond the bus address range",
                    slot, static_cast<unsigned long long>(offset));
      announce(kError, text);
      return 0;
    }
    case 3: return config;
    default: return 0;
  }
}

void scanSlot(int slot) {
  vxiBusAddress c = kConfigurationStart + 64 * slot;
  std::uint16_t id = 0, type = 0, offsetRegister = 0;
  // Without a session no card can answer; its failure was reported once already.
  VisaStatus st = session ? viIn16(session, kVisaA16, c, &id) : kVisaErrorBus;
  if (st < 0) {
    if (st != kVisaErrorBus) reportOnly(session, st, "viIn16");
    announce(kError, format("VXI card in slot %d not found", slot));
    return;
  }
  VisaStatus typeStatus = viIn16(session, kVisaA16, c + 2, &type);
  reportOnly(session, typeStatus, "viIn16");
  VisaStatus offsetStatus = viIn16(session, kVisaA16, c + 6, &offsetRegister);
  reportOnly(session, offsetStatus, "viIn16");
  if (typeStatus < 0 || offsetStatus < 0) {
    announce(kError, format("VXI card in slot %d failed", slot));
    return;
  }
  memoryBase[slot] = memoryBaseOf(slot, c, id, type, offsetRegister);
  configBase[slot] = c;
  char text[128];
  std::snprintf(text, sizeof text, "VXI card in slot %d allocated addresses 0x%08x and 0x%08x", slot, c,
                memoryBase[slot]);
  announce(kInfo, text);
}

void simulate(int slot, int size) {
  simulatedMemory(slot).assign(size, 0);
  std::printf("Simulating card in slot %d in RAM at address %x.\n", slot, simulatedMemoryBase(slot));
}

// Runs when the library is loaded: the switches from their NetVars, then the scan.
__attribute__((constructor)) void load() {
  if (std::int32_t* trace = getNetIntMem("TraceMode")) traceSwitch = trace;
  readNetInt("ContinueRegardless", 0, 1, &ContinueRegardless);
  readNetInt("TestMode", 0, 1, &TestMode);
  readNetInt("TestSlot", 0, 1, &TestSlot);
  readNetInt("NoVXIMode", 0, 1, &NoVXIMode);
  resourceManager();
}

}  // namespace

vxiBusAddress shortAddress(int slot, int offset) {
  if (!validSlot(slot) || offset < 0 || offset > 63) return 0;
  if (simulated(slot)) return simulatedConfigurationAddress(slot, offset);
  return configBase[slot] ? configBase[slot] + offset : 0;
}

}  // namespace vxi

using namespace vxi;

void resourceManager(void) {
  if (scanned) return;
  std::printf("Starting resourceManager session\n");
  VisaSession rm = 0;
  VisaStatus st = viOpenDefaultRM(&rm);
  reportOnly(rm, st, "viOpenDefaultRM");
  std::string resource = resourceName();
  std::printf("Using resource %s\n", resource.c_str());
  st = viOpen(rm, resource.c_str(), 0, 0, &session);
  reportOnly(rm, st, "viOpen");
  if (st < 0) session = 0;
  memoryBase.fill(0);
  configBase.fill(0);
  scanned = true;
  for (int slot = 1; slot <= 12; ++slot) scanSlot(slot);
  msgDefineMessage(0, kSource, kInfo, 0, "Resource Manager setup complete");
}

vxiBusAddress rmAddress(int slot) { return validSlot(slot) ? memoryBase[slot] : 0; }

vxiBusAddress rmShortAddress(int slot) { return validSlot(slot) ? configBase[slot] : 0; }

vxiBusAddress vxiAddress(int slot, int offset) {
  if (!validSlot(slot)) return 0;
  if (simulated(slot)) {
    // No memory yet: the offset itself, as a slot without a base would give.
    vxiBusAddress base = simulatedMemory(slot).empty() ? 0 : simulatedMemoryBase(slot);
    return base + static_cast<vxiBusAddress>(offset);
  }
  vxiBusAddress base = memoryBase[slot];
  if (base == 0) return 0;
  vxiBusAddress address = base + static_cast<vxiBusAddress>(offset);
  // Bits 31-30 name the space: an offset that carries into them (or borrows
  // from them) would put the access into another space.
  return address >> 30 == base >> 30 ? address : 0;
}

int vxiCheckModule(int slot, int model, int manufacturer) {
  if (TestMode != 0 || (TestSlot != 0 && TestSlot == slot)) return 0;
  int type = 0, id = 0;
  if (vxiShortRead(slot, 2, 16, &type) != 0 || vxiShortRead(slot, 0, 16, &id) != 0) return 1;
  bool modelMatches = (type & 0xFFF) == model;
  if (manufacturer == 0) return modelMatches ? 0 : 1;
  return modelMatches && (id & 0xFFF) == manufacturer ? 0 : 1;
}

void TestModeInit(void) {
  if (TestMode == 0) return;
  for (int slot = 0; slot < kSlots; ++slot) simulate(slot, kTestModeMemory);
}

void TestSlotInit(void) {
  if (TestSlot >= 1 && TestSlot <= 12) simulate(TestSlot, kTestSlotMemory);
}
