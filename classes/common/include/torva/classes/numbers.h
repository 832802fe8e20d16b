// Number reading as the attribute and value texts are written: integers the
// way C's "%i" reads them (blanks, a sign, "0x" hexadecimal, a leading 0 for
// octal, else decimal), so texts written for the original parse the same.
#pragma once

#include <cstdint>
#include <optional>

namespace torva::classes {

// The integer at text, or nullopt when no digit is there. A value beyond 32
// bits keeps its low 32 bits, as the original's int did. end (when given)
// receives the first character after the number.
std::optional<int32_t> scanInt(const char* text, const char** end = nullptr);

// The same number taken as unsigned 32 bits ("0x80000000" stays positive).
std::optional<uint32_t> scanUnsigned(const char* text, const char** end = nullptr);

// The integer at text without any truncation, saturated to the 64-bit range:
// for raw values that are clamped afterwards, so "0x5000" never wraps.
std::optional<int64_t> scanWide(const char* text, const char** end = nullptr);

// Skips blanks and tabs.
const char* skipBlanks(const char* text);

// True when the text, after blanks, begins with "0x" (a raw register value).
bool isRawText(const char* text);

}  // namespace torva::classes
