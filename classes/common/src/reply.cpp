/*
 * Formats text of any length and copies it into the server's fixed reply buffer, where the length
 * limit is applied.
 */
#include "torva/classes/reply.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace torva::classes {

std::string textf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring call uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}

int reply(char* buffer, std::string_view text) {
  std::size_t length = text.size() < kReplyRoom ? text.size() : kReplyRoom;
  std::memcpy(buffer, text.data(), length);
  // A text of 1500 or more fills the buffer without a NUL; the returned length marks its end.
  if (length < kReplyRoom) buffer[length] = 0;
  return static_cast<int>(length);
}

std::string fieldText(uint32_t value, char format, unsigned digits) {
  if (format == 'd') return textf("%d", static_cast<int>(value));
  return textf("0x%0*x", static_cast<int>(digits), value);
}

}  // namespace torva::classes
