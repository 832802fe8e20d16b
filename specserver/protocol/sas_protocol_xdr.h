// The protocol's records, and their XDR routines as the RPC library's calls
// take them.
#pragma once

#include "sas_protocol.h"

// The client library's UDP transport is the RPC library's default one.
static_assert(SAS_DATAGRAM_BYTES == UDPMSGSIZE, "a request must fit the RPC library's UDP buffer");

template <class Routine>
xdrproc_t sasXdr(Routine routine) {
  // Through void(*)(): the cast the language allows between function types.
  return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(routine));
}
