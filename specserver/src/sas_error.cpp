/*
 * Holds the process-wide current error, a code and a text, and writes the server's log and trace
 * lines. Operations set the error directly or through sasFail, and it stands until something sets
 * or clears it, so a caller that tests the code afterwards must clear it first. The debug bits and
 * the logger flag decide whether a line goes to the logger, the console or both.
 */
#include "sas_error.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "torva/msglink.h"

uint32_t sasDebugLevel = 0;
bool sasLoggerConnected = false;

namespace {

// Code and text can be set separately, so a caller that changes one leaves the other from an
// earlier error.
uint32_t errorCode = SAS_E_NONE;
std::string errorText = "SAS_OK";

constexpr std::size_t kLogLineLimit = 511;
constexpr std::size_t kPrintLineLimit = 255;

// Output beyond 255 characters is cut, and a formatting failure gives an empty line.
std::string formatLine(const char* format, va_list args) {
  char line[kPrintLineLimit + 1];
  int n = std::vsnprintf(line, sizeof line, format, args);
  return n < 0 ? std::string() : std::string(line);
}

}  // namespace

uint32_t sasErrorCode() { return errorCode; }
const std::string& sasErrorText() { return errorText; }

void sasSetError(uint32_t code, std::string_view text) {
  errorCode = code;
  errorText.assign(text);
}

void sasSetErrorText(std::string_view text) { errorText.assign(text); }

void sasSetErrorCode(uint32_t code) { errorCode = code; }

void sasClearError() { sasSetError(SAS_E_NONE, "SAS_OK"); }

// The error is set before logging, so it stands even when no logger is connected.
int sasFail(uint32_t code, int level, std::string_view context, std::string_view detail,
            std::string_view text) {
  sasSetError(code, text);
  sasLogMessage(level, context, detail, text);
  return SAS_ERROR;
}

void sasLogMessage(int level, std::string_view context, std::string_view detail,
                   std::string_view text) {
  if (!sasLoggerConnected) return;
  // Context "a", text "b" and detail "c" give "a: b, (c)"; a detail alone stands without brackets.
  std::string line(context);
  if (!text.empty()) {
    if (!line.empty()) line += ": ";
    line += text;
  }
  if (!detail.empty()) {
    if (line.empty()) {
      line += detail;
    } else {
      line += ", (";
      line += detail;
      line += ")";
    }
  }
  if (line.size() > kLogLineLimit) line.resize(kLogLineLimit);
  if (msgDefineMessage(0, SAS_MESSAGE_SOURCE, level, 0, line.c_str()) == -1)
    std::printf("SAS: Couldn't log message (Errno: %d).\n", errno);
  // The text is data, never a format: a percent sign prints as itself.
  if (sasDebug(SAS_DEBUG_ECHO_LOG)) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void sasPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = formatLine(format, args);
  va_end(args);
  if (sasDebug(SAS_DEBUG_PRINT_TO_LOG) && !sasDebug(SAS_DEBUG_ECHO_LOG) && sasLoggerConnected) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    msgDefineMessage(0, SAS_MESSAGE_SOURCE, SAS_LEVEL_TRACE, 0, line.c_str());
    return;
  }
  // The line is already formatted, so fputs keeps any percent sign in it from being read as a
  // format again.
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

void sasFatal(int exitCode) {
  std::printf("%s\nSpectrum Access Server Exiting\n", errorText.c_str());
  std::fflush(stdout);
  std::exit(exitCode);
}
