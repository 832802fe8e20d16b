// Tells the operators what the shared objects met that they should know of:
// through the system's logger and on standard error.
#pragma once

#include <string>

namespace torva {

void reportToOperators(const std::string& text);

}  // namespace torva
