#include "messages.h"

#include <cstdarg>
#include <cstdio>

#include "torva/msglink.h"

namespace torva::config {

void announce(int level, const std::string& text) {
  logOnly(kCardSource, level, text);
  std::printf("%s\n", text.c_str());
}

void logOnly(int source, int level, const std::string& text) { msgDefineMessage(0, source, level, 0, text.c_str()); }

void print(const std::string& text) { std::fputs(text.c_str(), stdout); }

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string text(length > 0 ? length : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
  va_end(again);
  return text;
}

}  // namespace torva::config
