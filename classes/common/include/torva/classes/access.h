// A register's AccessMode, given with -p: what Read, Write and Init do.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace torva::classes {

enum Access : uint8_t {
  kReadOnly = 0,    // "ro": Read reads the module; Write is refused
  kWriteOnly = 1,   // "wo": Read answers the value last written
  kReadWrite = 2,   // "rw": field classes keep the bits outside their field
  kReadClear = 3,   // "rc": Read accumulates by OR, Write clears (kBitField)
};

// Classes with the three plain modes pass 3; kBitField and its kin pass 4.
inline constexpr int kPlainAccessNames = 3;
inline constexpr int kAllAccessNames = 4;

// The mode whose name matches the first two characters of the value, among
// the first `names` names; nullopt when none does.
std::optional<uint8_t> matchAccess(std::string_view value, int names);

// "ro", "wo", "rw" or "rc"; "??" for a value no text can set.
const char* accessName(uint8_t access);

}  // namespace torva::classes
