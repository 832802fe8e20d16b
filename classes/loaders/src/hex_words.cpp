/*
 * Cuts blank-separated words out of text lines and converts hexadecimal words to numbers, refusing
 * malformed ones.
 */
#include "torva/classes/hex_words.h"

namespace torva::classes {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view firstWord(std::string_view line, std::string_view* rest) {
  std::size_t begin = 0;
  while (begin < line.size() && isBlank(line[begin])) ++begin;
  std::size_t end = begin;
  while (end < line.size() && !isBlank(line[end])) ++end;
  // The remainder keeps its leading blanks; the next call skips them.
  if (rest) *rest = line.substr(end);
  return line.substr(begin, end - begin);
}

std::optional<uint32_t> hexWord(std::string_view word) {
  // A bare "0x" is too short to lose its prefix and is refused at the x.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word.remove_prefix(2);
  if (word.empty()) return std::nullopt;
  while (word.size() > 1 && word.front() == '0') word.remove_prefix(1);
  // Leading zeros no longer count: "0000000012" gives 0x12, while nine significant digits would
  // overflow.
  if (word.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : word) {
    int digit = hexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return value;
}

}  // namespace torva::classes
