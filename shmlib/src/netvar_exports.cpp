// The exported NetVar family: one typed wrapper per NetVarType over the core.
#include <cstdint>

#include "netvar_core.h"
#include "shmlib.h"

using shmlib::assignNetVar;
using shmlib::assignNetVarMem;
using shmlib::readNetVar;
using shmlib::readNetVarMem;

// Type must have the size that elementSize gives for Code, since the core copies that many bytes
// from &v or into each element of out.
#define NETVAR_BY_NAME(Suffix, Type, Code)                                  \
  int assignNet##Suffix(const char* name, int index, int length, Type v) {  \
    return assignNetVar(name, index, length, &v, Code);                     \
  }                                                                         \
  int readNet##Suffix(const char* name, int index, int length, Type* out) { \
    return readNetVar(name, index, length, out, Code);                      \
  }

// The type is not recorded in the block. Int and Long share one 4-byte layout and read each
// other's values, but a float 1.0 read as an Int gives 1065353216.
NETVAR_BY_NAME(Char, char, NetVarChar)
NETVAR_BY_NAME(UChar, unsigned char, NetVarUChar)
NETVAR_BY_NAME(Short, int16_t, NetVarShort)
NETVAR_BY_NAME(UShort, uint16_t, NetVarUShort)
NETVAR_BY_NAME(Int, int32_t, NetVarInt)
NETVAR_BY_NAME(UInt, uint32_t, NetVarUInt)
NETVAR_BY_NAME(Long, int32_t, NetVarLong)
NETVAR_BY_NAME(ULong, uint32_t, NetVarULong)
NETVAR_BY_NAME(Float, float, NetVarFloat)
NETVAR_BY_NAME(Double, double, NetVarDouble)

int assignNetString(const char* name, int index, int length, const char* text) {
  // The text pointer itself is passed, not its address as for the numeric types.
  return assignNetVar(name, index, length, text, NetVarString);
}
int readNetString(const char* name, int index, int length, char* out) {
  // out may need 64 bytes for each slot, so 128 for two.
  return readNetVar(name, index, length, out, NetVarString);
}

// Takes the address getNetVarMem returned; one from getNetIntMem lies 8 bytes further on, has no
// semaphore filed under it and fails with -1.
int assignNetIntMem(void* block, int index, int length, int32_t value) {
  return assignNetVarMem(block, index, length, &value, NetVarInt);
}
int readNetIntMem(void* block, int index, int length, int32_t* out) {
  return readNetVarMem(block, index, length, out, NetVarInt);
}
int assignNetStringMem(void* block, int index, int length, const char* text) {
  return assignNetVarMem(block, index, length, text, NetVarString);
}
int readNetStringMem(void* block, int index, int length, char* out) {
  return readNetVarMem(block, index, length, out, NetVarString);
}

void* getNetVarMem(const char* name) { return shmlib::getNetVar(name); }

// The block alone decides what is unmapped; the name is ignored.
int freeNetVarMem(const char*, void* block) { return shmlib::unmapNetVar(block); }

int32_t* getNetIntMem(const char* name) {
  void* block = shmlib::getNetVar(name);
  // Slots lie 8 bytes apart, so slot n is element 2 * n of this pointer.
  return block ? reinterpret_cast<int32_t*>(static_cast<char*>(block) + 8) : nullptr;
}

char* getNetStringMem(const char* name) { return reinterpret_cast<char*>(getNetIntMem(name)); }
