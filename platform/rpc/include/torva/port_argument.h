// A client's port argument: refused unless it is a port number, so that a
// slip on the command line ends in the usage line, not in a request sent to
// port 0.
#pragma once

namespace torva::rpc {

// The port that text names (decimal, 1-65535); 0 when it names none.
int portArgument(const char* text);

}  // namespace torva::rpc
