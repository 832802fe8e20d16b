/*
 * Formats first and sets errno last, since formatting may change what perror reads.
 */
#include "report.h"

#include <cerrno>
#include <cstdio>

namespace shmlib {

void perrorf(const char* format, int error, const std::string& name) {
  char text[512];
  std::snprintf(text, sizeof text, format, error, name.c_str());
  errno = error;
  std::perror(text);
}

}  // namespace shmlib
