/*
 * One walker splits a template into literal pieces and placeholders, and both public functions run
 * on it with their own visitors: one counts, the other appends to a string. They therefore agree
 * on which templates are malformed.
 */
#include "torva/attr_template.h"

#include <cstdio>

namespace torva::tables {
namespace {

// Walks the template, handing literal text and each placeholder's
// conversion character to the visitor; false on a conversion it refuses.
template <typename Literal, typename Placeholder>
bool walk(std::string_view text, Literal literal, Placeholder placeholder) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    literal(text.substr(start, i - start));
    // A lone '%' at the end has no conversion character.
    if (i + 1 >= text.size()) return false;
    char conversion = text[++i];
    if (conversion == '%') {
      literal("%");
    } else if (conversion == 'd' || conversion == 'x') {
      if (!placeholder(conversion)) return false;
    } else {
      return false;
    }
    // The next literal piece begins behind the conversion: in "-b%d -l1" it is " -l1".
    start = i + 1;
  }
  literal(text.substr(start));
  return true;
}

}  // namespace

int placeholderCount(std::string_view attrTemplate) {
  int count = 0;
  bool ok = walk(attrTemplate, [](std::string_view) {}, [&count](char) {
    ++count;
    return true;
  });
  return ok ? count : -1;
}

std::optional<std::string> formatTemplate(std::string_view attrTemplate, std::span<const int> args) {
  std::string out;
  std::size_t used = 0;
  bool ok = walk(
      attrTemplate, [&out](std::string_view text) { out.append(text); },
      [&](char conversion) {
        if (used == args.size()) return false;
        // The longest result, "-2147483648", takes 12 characters with its terminator.
        char number[16];
        int value = args[used++];
        if (conversion == 'd')
          std::snprintf(number, sizeof number, "%d", value);
        else
          std::snprintf(number, sizeof number, "%x", static_cast<unsigned>(value));
        out.append(number);
        return true;
      });
  // Text already appended is dropped, so a caller never gets a half-filled template.
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace torva::tables
