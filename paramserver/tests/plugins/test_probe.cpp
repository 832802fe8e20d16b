// ersTestProbe: a class library that leaves a file "probe-loaded" in the
// working directory (ParamServer's base directory) the moment it is loaded,
// before any entry is looked up, so a test sees whether a name made the
// server load it.
#include <cstdio>

#include "ers.h"

namespace {

__attribute__((constructor)) void leaveTrace() {
  if (std::FILE* trace = std::fopen("probe-loaded", "a")) std::fclose(trace);
}

}  // namespace

TORVA_API int ersTestProbeAttrSize(void) { return 0; }
