/*
 * Turns two-letter access words into small codes and back. A code is the word's position in one
 * shared table, so reordering the table changes the meaning of codes already stored.
 */
#include "torva/classes/access.h"

#include <array>

namespace torva::classes {

static constexpr std::array<std::string_view, kAllAccessNames> kNames = {"ro", "wo", "rw",
                                                                         "rc"};

std::optional<uint8_t> matchAccess(std::string_view value, int names) {
  if (value.size() < 2) return std::nullopt;
  // A names count of 3 leaves "rc" unmatched.
  for (int i = 0; i < names && i < kAllAccessNames; ++i)
    if (value.substr(0, 2) == kNames[i]) return static_cast<uint8_t>(i);
  return std::nullopt;
}

const char* accessName(uint8_t access) {
  return access < kAllAccessNames ? kNames[access].data() : "??";
}

}  // namespace torva::classes
