/* The message logger client. Messages go to syslog (facility LOCAL0), or,
 * when TORVA_MSGLOG names a file, one line "source<TAB>level<TAB>text" each is
 * appended to it. */
#pragma once

#include "torva/export.h"

/* 0 when the logger can be reached, -1 otherwise. */
TORVA_API int msgInitialise(int reserved);
/* 0 on success, -1 on failure. */
TORVA_API int msgDefineMessage(int reserved1, int source, int level, int reserved2, const char* text);
