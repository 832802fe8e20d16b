#include "torva/classes/text_lines.h"

namespace torva::classes {

bool TextLines::next() {
  line_.clear();
  tooLong_ = false;
  int c = std::getc(file_);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::getc(file_)) {
    if (line_.size() < longest_ + 1) {
      line_.push_back(static_cast<char>(c));
    } else {
      tooLong_ = true;
    }
  }
  if (!line_.empty() && line_.back() == '\r' && !tooLong_) line_.pop_back();
  if (line_.size() > longest_) {
    tooLong_ = true;
    line_.resize(longest_);
  }
  ++number_;
  return true;
}

}  // namespace torva::classes
