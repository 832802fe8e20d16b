// Reading a text file that a register names line by line, every read
// bounded, so that a damaged or foreign file can never overrun a line.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace torva::classes {

// The lines of a text file, each without its line end (LF or CR LF), the last
// one also when the file does not end with a line end. A line longer than
// the limit is never split or stored whole: it comes back cut to the limit
// with tooLong() set, and the rest of it is passed over.
class TextLines {
 public:
  TextLines(std::FILE* file, std::size_t longest) : file_(file), longest_(longest) {}

  // The next line; false at the end of the file or on a read error (a line
  // the error cut short is never returned).
  bool next();
  std::string_view text() const { return line_; }
  int number() const { return number_; }  // from 1
  bool tooLong() const { return tooLong_; }
  // True when reading stopped on an error rather than at the end.
  bool failed() const { return std::ferror(file_) != 0; }

 private:
  std::FILE* file_;
  std::size_t longest_;
  std::string line_;
  int number_ = 0;
  bool tooLong_ = false;
};

}  // namespace torva::classes
