// Filling an attribute template's placeholders. A table's text is never used
// as a printf format: only the conversions %d and %x are placeholders, and a
// template that asks for more values than its builder passes is refused.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace torva::tables {

// Placeholders (%d, %x) in the template, or -1 when it holds any other
// conversion ("%%" stands for a '%' and is no placeholder).
int placeholderCount(std::string_view attrTemplate);

// The template with its placeholders replaced by args in order, %d in
// decimal and %x in hexadecimal (the value taken as unsigned); null when the
// template holds another conversion or more placeholders than args. Values
// beyond the placeholders are not used, as printf leaves them.
std::optional<std::string> formatTemplate(std::string_view attrTemplate, std::span<const int> args);

}  // namespace torva::tables
