// How the parameter server reports failures: -1 (or null) with a 32-bit code
// of module 0x0100 in errno for the caller, and messages for the logger.
#pragma once

#include <cerrno>

#include "ers.h"

inline int ersFail(int code) {
  errno = code;
  return -1;
}

// Logged by the parameter server as source 8.
void ersLog(int level, const char* text);
// "Param Server out of memory" to the logger (level 4), ERS_E_NOMEM; -1.
int ersOutOfMemory();
