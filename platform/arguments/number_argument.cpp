/*
 * Turns argument text into bounded integers through one strict strtoll call; the two port readers
 * add their own range and narrow the result to int.
 */
#include "torva/number_argument.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace torva {

std::optional<long long> numberArgument(const char* text, long long least, long long most, int base) {
  // strtoll would pass over leading blanks; the number must be all there is.
  if (std::isspace(static_cast<unsigned char>(*text))) return std::nullopt;
  char* end = nullptr;
  // strtoll reports overflow through errno but never clears it, so an error left by an earlier
  // call would reject a good number.
  errno = 0;
  const long long value = std::strtoll(text, &end, base);
  if (errno != 0 || end == text || *end != '\0' || value < least || value > most) return std::nullopt;
  return value;
}

int portArgument(const char* text) { return static_cast<int>(numberArgument(text, 1, 65535).value_or(0)); }

std::optional<int> portOrIndexArgument(const char* text, int base) {
  const auto value = numberArgument(text, 0, 65535, base);
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

}  // namespace torva
