/*
 * Logs the build and arguments at start-up and turns an argument into an int, ending the process
 * through fatal when that fails.
 */
#include "tape/startup.h"

#include <climits>
#include <string>

#include "tape/tape_log.h"
#include "torva/number_argument.h"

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
  // The bounds are those of int, so 2147483647 passes the cast below unchanged.
  const auto value = torva::numberArgument(text, INT_MIN, INT_MAX);
  if (!value) fatal(1, format_text("The %s \"%s\" is not a number - exiting.", what, text));
  return static_cast<int>(*value);
}

}  // namespace tape
