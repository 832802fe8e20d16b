/*
 * Formats messages, filters them by level and writes them to stdout under a prefix for the running
 * program. The log calls for the console end in log_text, which tests the reporting mask and
 * writes under one lock. The program and the masks are atomics shared by the process's threads,
 * and logger_init sets them before its first line.
 */
#include "tape/tape_log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "torva/msglink.h"

namespace tape {

namespace {
std::atomic<TapeProgram> program{TapeProgram::server};
std::atomic<std::int32_t> loggingMask{DEFAULT_LOGGING_MASK};
std::atomic<std::int32_t> reportingMask{DEFAULT_REPORTING_MASK};
std::mutex consoleLock;

std::string vformat(const char* format, va_list args) {
  va_list copy;
  // The measuring pass uses up the list it is given, so it gets the copy and args stays fresh for
  // the second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string text(static_cast<std::size_t>(n), '\0');
  // Size plus one lets the terminator land on the string's own closing NUL.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

std::string prefixed(std::string_view text) {
  switch (program.load()) {
    case TapeProgram::driver:
      return format_text("TORVA Tape Driver (%d): ", static_cast<int>(::getpid())) +
             std::string(text) + "\n";
    case TapeProgram::link:
      return format_text("TORVA Data Link (%d): ", static_cast<int>(::getpid())) +
             std::string(text) + "\n";
    case TapeProgram::server:
      break;
  }
  return "TORVA Tape Server: " + std::string(text) + "\n";
}
}  // namespace

std::string format_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return text;
}

void logger_init(TapeProgram which) {
  // Set first, because prefixed reads it for the contact line below.
  program = which;
  set_masks(DEFAULT_LOGGING_MASK, DEFAULT_REPORTING_MASK);
  if (msgInitialise(0) != 0)
    log_text(LOG_WARNING, "Message logger not contacted.");
  else
    log_text(LOG_INFO, "Message logger contacted.");
}

std::int32_t logging_mask() { return loggingMask.load(); }
std::int32_t reporting_mask() { return reportingMask.load(); }

void set_masks(std::int32_t logging, std::int32_t reporting) {
  loggingMask = logging;
  reportingMask = reporting;
}

bool level_enabled(int level) {
  // Level 35 tests bit 3, as 35 & 31 is 3. The default mask 0x80FFF8 has bits 3 to 15 and 23 set,
  // so trace (0) and spinner (24) stay silent.
  return (static_cast<std::uint32_t>(reportingMask.load()) >> (level & 31)) & 1u;
}

void log_text(int level, std::string_view text) {
  if (!level_enabled(level)) return;
  std::string line = prefixed(text);
  std::lock_guard lock(consoleLock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void log_format(int level, const char* format, ...) {
  if (!level_enabled(level)) return;
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  // Passed on as finished text, so a percent sign in it is not formatted again.
  log_text(level, text);
}

void log_trace(std::string_view text) { log_text(LOG_TRACE, text); }

void log_message(int level, std::string_view text) {
  // A string_view need not end in NUL, while the logger call takes a C string.
  std::string copy(text);
  if (msgDefineMessage(0, MSG_SOURCE_TAPE, level, 0, copy.c_str()) != 0)
    log_format(LOG_TRACE, "Could not log message (Errno: %d).", errno);
  // The operator still sees the message itself when the logger failed.
  log_text(LOG_ECHO, copy);
}

void exit_after(int level, int exit_code, std::string_view text) {
  log_text(level, text);
  std::fflush(stdout);
  std::exit(exit_code);
}

void fatal(int exit_code, std::string_view text) { exit_after(LOG_FATAL, exit_code, text); }

}  // namespace tape
