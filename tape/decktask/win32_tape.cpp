#include "win32_tape.h"

#include <cerrno>

#include "system_error.h"
#include "tape/tape_log.h"

namespace tape {

void win32_tape::report_system_error() { ::tape::report_system_error(); }

dvx_status win32_tape::sc_open(const char* name) {
  log_format(LOG_TRACE, "Entered win32_tape:: sc_open with arg %s.", name);
  // No tape interface is reachable from this build.
  return DVX_UNSUPPORTED;
}

dvx_status win32_tape::sc_close() {
  log_trace("Entered win32_tape:: sc_close");
  open_ = false;
  log_trace("Exiting win32_tape:: sc_close");
  return DVX_SUCCESS;
}

dvx_status win32_tape::sc_TestUnitReady(std::int32_t) {
  log_trace("Entered win32_tape:: sc_TestUnitReady");
  if (!open_) {
    keep_system_error(EBADF);
    return DVX_SYSTEM_ERROR;
  }
  return DVX_SUCCESS;
}

dvx_status win32_tape::sc_command(std::int16_t command, std::int32_t count) {
  log_format(LOG_TRACE, "Entered win32_tape:: sc_command with args %d %d.", command, count);
  if (!open_) {
    keep_system_error(EBADF);
    return DVX_SYSTEM_ERROR;
  }
  return DVX_UNSUPPORTED;
}

}  // namespace tape
