// Bounded text building for the Read and RdAttr entry points, which write
// into the server's reply slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torva::classes {

// The room the server gives a class for one Read or RdAttr text.
inline constexpr std::size_t kReplyRoom = 1500;

// printf into a string of whatever length the text needs.
std::string textf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Copies text into the reply buffer (cut to the room, NUL-terminated when
// there is space) and returns the length of what was written.
int reply(char* buffer, std::string_view text);

// A register field as Read shows it: "%d" for format 'd', otherwise "0x"
// and at least `digits` hexadecimal digits.
std::string fieldText(uint32_t value, char format, unsigned digits);

}  // namespace torva::classes
