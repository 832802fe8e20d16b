// The lines of a text file read whole (readNamedFile), each bounded, so that
// a damaged or foreign file can never overrun a line.
#pragma once

#include <cstddef>
#include <string_view>

namespace torva::classes {

// Each line without its line end (LF or CR LF), the last one also when the
// text does not end with a line end. A line longer than the limit is never
// handed out whole: it comes back cut to the limit with tooLong() set.
class TextLines {
 public:
  TextLines(std::string_view text, std::size_t longest) : rest_(text), longest_(longest) {}

  // The next line; false after the last.
  bool next();
  std::string_view text() const { return line_; }
  int number() const { return number_; }  // from 1
  bool tooLong() const { return tooLong_; }

 private:
  std::string_view rest_;
  std::size_t longest_;
  std::string_view line_;
  int number_ = 0;
  bool tooLong_ = false;
};

}  // namespace torva::classes
