/*
 * Hands out the lines of a text as views into it, without copying, so the text must outlive them.
 */
#include "torva/classes/text_lines.h"

namespace torva::classes {

bool TextLines::next() {
  if (rest_.empty()) return false;
  std::size_t end = rest_.find('\n');
  line_ = rest_.substr(0, end);
  rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
  // Done before measuring, so a CR never counts toward the limit.
  if (line_.ends_with('\r')) line_.remove_suffix(1);
  tooLong_ = line_.size() > longest_;
  if (tooLong_) line_ = line_.substr(0, longest_);
  ++number_;
  return true;
}

}  // namespace torva::classes
