#include "system_error.h"

#include <cerrno>
#include <cstring>

#include "tape/tape_log.h"

namespace tape {

namespace {
int lastError = 0;
std::string lastText;  // the failure's own text; empty: the system's

// The system's text for a code, or empty when it has none.
std::string system_text(int code) {
  char buffer[128];
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  std::string t = text ? text : "";
  return t.rfind("Unknown error", 0) == 0 ? std::string() : t;
}
}  // namespace

void report_system_error() { keep_system_error(errno); }

void keep_system_error(int code) {
  lastError = code;
  lastText.clear();
  log_text(LOG_TRACE, system_text(code));
}

void keep_failure(int code, const std::string& text) {
  keep_system_error(code);
  lastText = text;
}

int last_system_error() { return lastError; }

std::string status_text(dvx_status status) {
  if (dvx_ok(status)) return "Operation Successfully Completed";
  if (status == DVX_SYSTEM_ERROR && !lastText.empty()) return lastText;
  // Statuses below the device codes are system error codes.
  int code = status == DVX_SYSTEM_ERROR ? lastError
             : status < 0x10000     ? static_cast<int>(status)
                                    : -1;
  std::string text = code >= 0 ? system_text(code) : std::string();
  if (text.empty())
    text = format_text("Driver returned error %x (%u)", status, static_cast<unsigned>(status));
  return text;
}

}  // namespace tape
