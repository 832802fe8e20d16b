// Turns a parameter name in the detector array's terms ("Ge12.CO.q2",
// "Group5.Item10.q2", "Hist.1a2b", ...) into its 16-bit spectrum index:
// group in bits 0-7, item in bits 8-13, q in bits 14-15.
#pragma once

#include "torva/export.h"

// The index (0 to 0xFFFF), or -1 when the name cannot be turned into one.
TORVA_API int sasSpecLookup(const char* name);
