// The NetVar core operations that the typed exports are built on.
#pragma once

#include <cstddef>

namespace shmlib {

// Maps the NetVar's block (asking the broker to create it the first time),
// with the NetVar's own semaphore kept for it; null on failure.
void* getNetVar(const char* name);
int unmapNetVar(void* block);

// One assign or read of a range, exclusive against every other user of the
// same NetVar. type is a NetVarType; value points at one element (text: the text).
int assignNetVarMem(void* block, int index, int length, const void* value, int type);
int readNetVarMem(void* block, int index, int length, void* out, int type);

int assignNetVar(const char* name, int index, int length, const void* value, int type);
int readNetVar(const char* name, int index, int length, void* out, int type);

}  // namespace shmlib
