// Console and message-logger output shared by the three tape programs. A
// message of level L reaches the console when bit L (mod 32) of the reporting
// mask is set; each line is formatted and written whole, so the tape server's
// two threads never mix their lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tape {

enum class TapeProgram { server, driver, link };

constexpr std::int32_t DEFAULT_LOGGING_MASK = 504;
constexpr std::int32_t DEFAULT_REPORTING_MASK = 0x80FFF8;
constexpr int MSG_SOURCE_TAPE = 12;

// Levels in use.
constexpr int LOG_TRACE = 0;
constexpr int LOG_INFO = 3;
constexpr int LOG_WARNING = 4;
constexpr int LOG_NOTICE = 5;
constexpr int LOG_FATAL = 8;
constexpr int LOG_ECHO = 23;
constexpr int LOG_SPINNER = 24;

// Sets the default masks, contacts the message logger and says whether it could.
void logger_init(TapeProgram program);

std::int32_t logging_mask();
std::int32_t reporting_mask();
void set_masks(std::int32_t logging, std::int32_t reporting);
bool level_enabled(int level);

void log_text(int level, std::string_view text);
void log_format(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_trace(std::string_view text);
// Sends the text to the message logger (source 12) and echoes it at level 23.
void log_message(int level, std::string_view text);

// printf into a std::string.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs at the level and ends the process with the given exit code.
[[noreturn]] void exit_after(int level, int exit_code, std::string_view text);

// Logs at level 8 and ends the process with the given exit code.
[[noreturn]] void fatal(int exit_code, std::string_view text);

}  // namespace tape
