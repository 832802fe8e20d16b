// Text files that registers name (program images, tables): where a name
// from a register table is found on this installation, and reading such a
// file line by line with every read bounded.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace torva::classes {

// The base directory of the installation: TORVABASE, or /var/lib/torva.
std::string baseDirectory();

// Register tables were written for the original installation and name files
// such as "/TORVA/lca/ft-default.mcs" or "dppc/ECC.dxe". A name that exists
// as given is used as it is; otherwise the same name under the base
// directory, where an absolute name first loses the original installation's
// folder "/TORVA" ("/TORVA/lca/x.mcs" is <base>/lca/x.mcs). When neither
// exists the name is returned as given, so errors name what the user wrote.
std::string resolveFilePath(std::string_view name);

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

// Opens the resolved file for reading; null with errno set on failure.
FilePointer openTextFile(std::string_view name);

// "<name> (<system error text>)" for a file that could not be opened, after
// openTextFile failed with errno still set.
std::string openFailure(std::string_view name);

// The lines of a text file, each without its line end (LF or CR LF), the last
// one also when the file does not end with a line end. A line longer than
// the limit is never split or stored whole: it comes back cut to the limit
// with tooLong() set, and the rest of it is passed over.
class TextLines {
 public:
  TextLines(std::FILE* file, std::size_t longest) : file_(file), longest_(longest) {}

  // The next line; false at the end of the file or on a read error.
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
