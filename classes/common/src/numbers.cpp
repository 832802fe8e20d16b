/*
 * Scans integers from the start of a text, with the narrower readers built on the 64-bit one. Text
 * after the number is left to the caller through the end pointer.
 */
#include "torva/classes/numbers.h"

#include <cstdlib>

namespace torva::classes {

std::optional<int64_t> scanWide(const char* text, const char** end) {
  char* stop = nullptr;
  // Base 0 lets the prefix choose: "0x10" is 16, "010" is 8.
  long long value = std::strtoll(text, &stop, 0);
  if (stop == text) return std::nullopt;
  if (end) *end = stop;
  return static_cast<int64_t>(value);
}

std::optional<uint32_t> scanUnsigned(const char* text, const char** end) {
  auto value = scanWide(text, end);
  if (!value) return std::nullopt;
  // Keeps the low 32 bits, so "-1" becomes 0xFFFFFFFF.
  return static_cast<uint32_t>(static_cast<uint64_t>(*value));
}

std::optional<int32_t> scanInt(const char* text, const char** end) {
  auto value = scanUnsigned(text, end);
  if (!value) return std::nullopt;
  return static_cast<int32_t>(*value);
}

const char* skipBlanks(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  return text;
}

bool isRawText(const char* text) {
  text = skipBlanks(text);
  return text[0] == '0' && text[1] == 'x';
}

}  // namespace torva::classes
