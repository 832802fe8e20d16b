// The spectrum server's one error convention: operations return SAS_OK or
// SAS_ERROR after setting an error code and the current error text, and the
// failure goes to the message logger; traces are switched on by debug bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int SAS_OK = 0;
inline constexpr int SAS_ERROR = -1;

// Error codes: module 0x0101 in the high half; replies carry the low half.
inline constexpr uint32_t SAS_E_NONE = 0;
inline constexpr uint32_t SAS_E_USERSPACE = 0x1010002;
inline constexpr uint32_t SAS_E_CAPABILITY = 0x1010003;
inline constexpr uint32_t SAS_E_SPECTRUM = 0x1010004;
inline constexpr uint32_t SAS_E_ARGUMENT = 0x1010005;
inline constexpr uint32_t SAS_E_NOTSPECTRUM = 0x1010006;
inline constexpr uint32_t SAS_E_SERVER = 0x1010008;
inline constexpr uint32_t SAS_E_NOMORE = 0x1010009;

// Debug level bits.
inline constexpr uint32_t SAS_DEBUG_PROCEDURES = 0x1;
inline constexpr uint32_t SAS_DEBUG_STATUS = 0x2;
inline constexpr uint32_t SAS_DEBUG_AUTHENTICATION = 0x4;
inline constexpr uint32_t SAS_DEBUG_NAMES = 0x8;
inline constexpr uint32_t SAS_DEBUG_STRINGS = 0x10;
inline constexpr uint32_t SAS_DEBUG_SPECTRA = 0x20;
inline constexpr uint32_t SAS_DEBUG_WINDOWS = 0x80;
inline constexpr uint32_t SAS_DEBUG_MEMORY = 0x100;
inline constexpr uint32_t SAS_DEBUG_CONTEXT = 0x200;
inline constexpr uint32_t SAS_DEBUG_ECHO_LOG = 0x4000;
inline constexpr uint32_t SAS_DEBUG_HEADER_DUMP = 0x8000;
inline constexpr uint32_t SAS_DEBUG_PRINT_TO_LOG = 0x80000000;

// Message logger levels used by the server.
inline constexpr int SAS_LEVEL_TRACE = 2;
inline constexpr int SAS_LEVEL_INFO = 3;
inline constexpr int SAS_LEVEL_WARNING = 4;
inline constexpr int SAS_LEVEL_ERROR = 5;
inline constexpr int SAS_LEVEL_SEVERE = 6;
inline constexpr int SAS_LEVEL_NO_MEMORY = 7;
inline constexpr int SAS_LEVEL_FATAL = 8;

inline constexpr int SAS_MESSAGE_SOURCE = 4;

extern uint32_t sasDebugLevel;
extern bool sasLoggerConnected;

inline bool sasDebug(uint32_t bits) { return (sasDebugLevel & bits) != 0; }

uint32_t sasErrorCode();
const std::string& sasErrorText();
void sasSetError(uint32_t code, std::string_view text);
void sasSetErrorText(std::string_view text);
void sasSetErrorCode(uint32_t code);
// Code 0 and the text "SAS_OK".
void sasClearError();

// Sets the code and text, logs the failure at level with context and detail,
// and returns SAS_ERROR, so a failing path reads `return sasFail(...)`.
int sasFail(uint32_t code, int level, std::string_view context, std::string_view detail,
            std::string_view text);

// One line "context: text, (detail)" to the message logger, when connected.
void sasLogMessage(int level, std::string_view context, std::string_view detail,
                   std::string_view text);
// A console trace line, or a logger line under SAS_DEBUG_PRINT_TO_LOG.
void sasPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void sasFatal(int exitCode);
