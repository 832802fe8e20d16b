/*
 * Forwards log messages; memory exhaustion is logged before errno is set, so logging cannot
 * overwrite it.
 */
#include "errors.h"

#include "torva/msglink.h"

void ersLog(int level, const char* text) { msgDefineMessage(0, 8, level, 0, text); }

int ersOutOfMemory() {
  ersLog(4, "Param Server out of memory");
  return ersFail(ERS_E_NOMEM);
}
