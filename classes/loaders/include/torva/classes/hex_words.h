// Hexadecimal words in the loaders' text files, read strictly: a word that
// is not all hexadecimal digits (an optional "0x" first) or does not fit in
// 32 bits is refused rather than read up to its first bad character, so a
// damaged file fails instead of loading wrong words.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace torva::classes {

// The first blank-separated word of a line (empty for a blank line); rest
// (when given) receives what follows it.
std::string_view firstWord(std::string_view line, std::string_view* rest = nullptr);

std::optional<uint32_t> hexWord(std::string_view word);

// The value of one hexadecimal digit, either case; -1 for any other character.
int hexDigit(char c);

}  // namespace torva::classes
