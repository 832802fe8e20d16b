// The system error of the last failing call, kept at the failure (as the
// original platform kept the thread's last error), and the texts of statuses.
#pragma once

#include <string>

#include "tape/dvx_status.h"

namespace tape {

// Keep errno (or the given code) as the last system error and log its text at level 0.
void report_system_error();
void keep_system_error(int code);
// A failure whose cause the system's text would not tell: the code is kept
// as above, and the text stands for the system's in the result.
void keep_failure(int code, const std::string& text);
// The code kept last.
int last_system_error();

// The result text of a status: success, the system's text of a failure, or
// "Driver returned error %x (%d)".
std::string status_text(dvx_status status);

}  // namespace tape
