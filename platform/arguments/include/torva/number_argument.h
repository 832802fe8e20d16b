// The numbers on the shipped programs' command lines, read one way: the
// whole text is the number, so that a slip ("5x", "abc", " 7") ends in the
// program's usage line instead of being read as 5 or 0 and acted on.
#pragma once

#include <optional>

namespace torva {

// The number text holds, within least..most; none when it holds anything
// else. Base 10, or 0 for what strtol takes with it (0x hexadecimal, a
// leading 0 octal).
std::optional<long long> numberArgument(const char* text, long long least, long long most, int base = 10);

// A port (decimal, 1-65535), or 0 when text names none.
int portArgument(const char* text);

// A server's port or index (base as above): 0-9 is an index the server adds
// to its default port, 10-65535 the port itself; none for anything else.
std::optional<int> portOrIndexArgument(const char* text, int base = 10);

}  // namespace torva
