#include "operator_report.h"

#include <cstdio>

#include "torva/msglink.h"

namespace torva {

namespace {

// The shared objects have no source of their own among the logger's; this
// one is the NetVars' and the object broker's. Level 4: a warning.
constexpr int kLogSource = 2, kLogWarning = 4;

}  // namespace

void reportToOperators(const std::string& text) {
  msgDefineMessage(0, kLogSource, kLogWarning, 0, text.c_str());
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace torva
