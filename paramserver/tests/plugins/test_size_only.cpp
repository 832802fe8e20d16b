// ersTestSizeOnly: a class library that exports nothing but AttrSize, so
// every other entry of its registers is missing.
#include "ers.h"

TORVA_API int ersTestSizeOnlyAttrSize(void) { return 4; }
