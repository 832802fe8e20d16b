// How shmlib reports a failure: in the manner of perror.
#pragma once

#include <string>

namespace shmlib {

// Prints format (given error and name for its "%d" and "%s"), a colon and the
// C library's text of error to standard error. The error is also left in
// errno: by the time of the report errno may hold another.
void perrorf(const char* format, int error, const std::string& name = "");

}  // namespace shmlib
