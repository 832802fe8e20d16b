// XDR routines as the RPC library's calls take them (xdrproc_t).
#pragma once

#include "ers_protocol.h"

template <class Routine>
xdrproc_t ersXdr(Routine routine) {
  // Through void(*)(): the cast the language allows between function types.
  return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(routine));
}
