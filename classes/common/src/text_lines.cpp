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
  // A line cut off by a read error is not a line of the file: handing it out
  // would load its first words before the failure is seen.
  if (c == EOF && failed()) {
    line_.clear();
    return false;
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
