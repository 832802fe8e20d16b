/* The transfer client of the tape server: sends data buffers to a data link
 * task over TCP. */
#pragma once

#include "torva/export.h"

/* server: "host" or "host:port" of the data link (default port 10305).
 * 0 when the name resolves, -1 otherwise; any earlier connection is closed. */
TORVA_API int transferInit(const char* server);

/* Sends length bytes (at most 65504) for the stream (1 to 4; 0 is accepted and
 * dropped by the recorder) and waits for the acknowledgement. 0 when the
 * recorder took the block (a drive has written it, or the recorder dropped it
 * on purpose), 1 when it refused it (no drive could write it: the block is not
 * recorded), -1 when it could not be reached or did not answer. Connects on
 * first use and after a reset or a failure. */
TORVA_API int transferTxData(const void* buffer, int stream, int length);

/* Closes the connection; the next transferTxData starts a new one. */
TORVA_API int transferTxReset(void);
