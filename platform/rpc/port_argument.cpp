/*
 * Builds the port from decimal text digit by digit.
 */
#include "torva/port_argument.h"

#include <cctype>
#include <cstdlib>

namespace torva::rpc {

int portArgument(const char* text) {
  long port = 0;
  for (const char* c = text; *c; ++c) {
    if (!std::isdigit(static_cast<unsigned char>(*c))) return 0;
    port = port * 10 + (*c - '0');
    // Checked after each digit, so a long text cannot overflow port.
    if (port > 65535) return 0;
  }
  return static_cast<int>(port);
}

}  // namespace torva::rpc
