// Every program refuses a TORVA_NS that is no namespace name before it does
// anything: such a name could reach another namespace's objects (a '.'), or
// no name at all (an empty one). The check runs as the platform library is
// loaded, so no program that uses named objects can start without it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "torva/names.h"

namespace {

__attribute__((constructor)) void refuseABadNamespace() {
  const char* ns = std::getenv("TORVA_NS");
  if (!ns || torva::isNamespaceName(ns)) return;
  std::fprintf(stderr,
               "%s: TORVA_NS \"%s\" is no namespace name: it must be 1 to %zu letters, digits, '-' or '_'\n",
               program_invocation_short_name, ns, torva::kLongestNamespace);
  std::exit(1);
}

}  // namespace
