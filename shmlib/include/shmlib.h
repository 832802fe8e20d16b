/* The shared-memory library: NetVars (named shared variables of typed slots,
 * created on first use by the object broker), block copy and clear, and
 * rounding. A NetVar "long" is 32 bits. */
#pragma once

#include <stdint.h>

#include "torva/export.h"

/* One NetVar's shared memory: an unused 8-byte header, then either 504
 * numeric slots of 8 bytes or 63 text slots of 64 bytes. */
#define NETVAR_BLOCK_SIZE 4040
#define NETVAR_NUMERIC_SLOTS 504
#define NETVAR_TEXT_SLOTS 63
#define NETVAR_TEXT_SLOT_SIZE 64

typedef enum NetVarType {
  NetVarFloat = 1,
  NetVarDouble = 2,
  NetVarInt = 3,
  NetVarUInt = 4,
  NetVarLong = 5,
  NetVarULong = 6,
  NetVarShort = 7,
  NetVarUShort = 8,
  NetVarChar = 9,
  NetVarUChar = 10,
  NetVarString = 11
} NetVarType;

/* Nonzero switches the trace lines on (standard output). */
TORVA_API_DATA int TraceNetVar;

/* By name: map, operate on length slots from index on, unmap. 0 or -1.
 * Reads pack their elements into out; text reads each slot's text and NUL. */
TORVA_API int assignNetChar(const char* name, int index, int length, char value);
TORVA_API int readNetChar(const char* name, int index, int length, char* out);
TORVA_API int assignNetUChar(const char* name, int index, int length, unsigned char value);
TORVA_API int readNetUChar(const char* name, int index, int length, unsigned char* out);
TORVA_API int assignNetShort(const char* name, int index, int length, int16_t value);
TORVA_API int readNetShort(const char* name, int index, int length, int16_t* out);
TORVA_API int assignNetUShort(const char* name, int index, int length, uint16_t value);
TORVA_API int readNetUShort(const char* name, int index, int length, uint16_t* out);
TORVA_API int assignNetInt(const char* name, int index, int length, int32_t value);
TORVA_API int readNetInt(const char* name, int index, int length, int32_t* out);
TORVA_API int assignNetUInt(const char* name, int index, int length, uint32_t value);
TORVA_API int readNetUInt(const char* name, int index, int length, uint32_t* out);
TORVA_API int assignNetLong(const char* name, int index, int length, int32_t value);
TORVA_API int readNetLong(const char* name, int index, int length, int32_t* out);
TORVA_API int assignNetULong(const char* name, int index, int length, uint32_t value);
TORVA_API int readNetULong(const char* name, int index, int length, uint32_t* out);
TORVA_API int assignNetFloat(const char* name, int index, int length, float value);
TORVA_API int readNetFloat(const char* name, int index, int length, float* out);
TORVA_API int assignNetDouble(const char* name, int index, int length, double value);
TORVA_API int readNetDouble(const char* name, int index, int length, double* out);
TORVA_API int assignNetString(const char* name, int index, int length, const char* text);
TORVA_API int readNetString(const char* name, int index, int length, char* out);

/* On a block that stays mapped (from getNetVarMem). */
TORVA_API int assignNetIntMem(void* block, int index, int length, int32_t value);
TORVA_API int readNetIntMem(void* block, int index, int length, int32_t* out);
TORVA_API int assignNetStringMem(void* block, int index, int length, const char* text);
TORVA_API int readNetStringMem(void* block, int index, int length, char* out);

/* The block of a NetVar, mapped until freeNetVarMem; null on failure. */
TORVA_API void* getNetVarMem(const char* name);
TORVA_API int freeNetVarMem(const char* name, void* block);
/* The address of slot 0 (block + 8); the block stays mapped. Unguarded. */
TORVA_API int32_t* getNetIntMem(const char* name);
TORVA_API char* getNetStringMem(const char* name);

/* Spectrum counts by spectrum name, through the spectrum server's directory.
 * sasGetSpecLen: the recorded size in bytes, 0 for a released slot, -1 when
 * the name is not in the directory. sasGetSpecMem: the counts mapped for
 * reading and writing, or null. sasReleaseSpecMem: unmaps them; -1 when the
 * name is not in the directory, 0 when its slot was released, else nonzero
 * when the mapping's handle was closed. */
TORVA_API int32_t sasGetSpecLen(const char* name);
TORVA_API void* sasGetSpecMem(const char* name);
TORVA_API int sasReleaseSpecMem(const char* name, void* address);

/* Element-wise copies in ascending order, source first; and clears. */
TORVA_API void bcopyBytes(const void* source, void* destination, int count);
TORVA_API void bcopyWords(const void* source, void* destination, int count);
TORVA_API void bcopyLongs(const void* source, void* destination, int count);
TORVA_API void bzeroBytes(void* destination, int count);
TORVA_API void bzeroWords(void* destination, int count);
TORVA_API void bzeroLongs(void* destination, int count);

/* x rounded to the nearest int, exact halves to the even neighbour. */
TORVA_API int iround(double x);
