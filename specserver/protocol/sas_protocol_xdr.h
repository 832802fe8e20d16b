// The protocol's records, and their XDR routines as the RPC library's calls
// take them.
#pragma once

#include "sas_protocol.h"

template <class Routine>
xdrproc_t sasXdr(Routine routine) {
  // Through void(*)(): the cast the language allows between function types.
  return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(routine));
}
