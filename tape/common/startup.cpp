#include "tape/startup.h"

#include <climits>
#include <cstdlib>
#include <string>

#include "tape/tape_log.h"

namespace tape {

void log_startup(int argc, char** argv) {
  log_text(LOG_INFO, "Build 090902");
  if (argc < 2) {
    log_text(LOG_INFO, "Using default startup");
    return;
  }
  std::string line = "Started with args ";
  for (int i = 1; i < argc; ++i) line += std::string(argv[i]) + (i + 1 < argc ? " " : "");
  log_text(LOG_INFO, line);
}

int number_argument(const char* text, const char* what) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < INT_MIN || v > INT_MAX)
    fatal(1, format_text("The %s \"%s\" is not a number - exiting.", what, text));
  return static_cast<int>(v);
}

}  // namespace tape
