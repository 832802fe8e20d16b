#include "torva/named_file.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "torva/base_directory.h"

namespace torva {

namespace {
// The folder of the original installation that absolute names begin with.
constexpr std::string_view kOriginalFolder = "/TORVA/";

std::string systemError(int error) { return std::strerror(error); }

// Where a client's name points before links are followed.
std::string underBase(std::string_view name, const std::string& base) {
  if (name.size() > kOriginalFolder.size() &&
      strncasecmp(name.data(), kOriginalFolder.data(), kOriginalFolder.size()) == 0)
    return base + "/" + std::string(name.substr(kOriginalFolder.size()));
  if (name.front() == '/') return std::string(name);
  return base + "/" + std::string(name);
}

// The path to open for a client's name: inside the base directory once
// every link is followed (compared on whole path components, so that
// "/base-other" is not inside "/base"). The file is then opened by that
// resolved path, so a link is never followed a second time.
std::optional<std::string> pathInsideBase(std::string_view name, std::string& reason) {
  const std::string base = baseDirectory();
  std::error_code ec;
  const std::filesystem::path realBase = std::filesystem::canonical(base, ec);
  if (ec) {
    reason = "base directory " + base + ": " + ec.message();
    return std::nullopt;
  }
  const std::filesystem::path file = std::filesystem::canonical(underBase(name, base), ec);
  if (ec) {
    reason = ec.message();
    return std::nullopt;
  }
  if (std::ranges::mismatch(realBase, file).in1 != realBase.end()) {
    reason = "outside the base directory " + realBase.string();
    return std::nullopt;
  }
  return file.string();
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The whole regular file at path appended to text; why it could not be
// read, empty when it was. O_NONBLOCK lets the open of a pipe without a
// writer return, so fstat can refuse it; /dev/zero and other devices are
// refused the same way before a byte is read.
std::string readRegularFile(const std::string& path, std::size_t largest, std::string& text) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status {};
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0) return systemError(errno);
  if (!S_ISREG(status.st_mode))
    return S_ISDIR(status.st_mode) ? "a directory, not a regular file" : "not a regular file";
  const std::string tooLarge = "larger than " + std::to_string(largest) + " bytes";
  // The size found is a hint only: the file may grow while it is read.
  if (static_cast<std::size_t>(status.st_size) > largest) return tooLarge;
  char chunk[65536];
  for (ssize_t n; (n = ::read(fd.get(), chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemError(errno);
    if (static_cast<std::size_t>(n) > largest - text.size()) return tooLarge;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

NamedFile readNamedFile(std::string_view name, NamedBy by, std::size_t largest) {
  NamedFile file;
  if (name.empty()) {
    file.reason = "no file name given";
    return file;
  }
  // The system would see the name end at the NUL: another file than named.
  if (name.find('\0') != std::string_view::npos) {
    file.reason = "a NUL byte in the name";
    return file;
  }
  std::optional<std::string> path(name);
  if (by == NamedBy::client) path = pathInsideBase(name, file.reason);
  if (path) file.reason = readRegularFile(*path, largest, file.text);
  // Part of a file is never handed out.
  if (!file) file.text.clear();
  return file;
}

std::string fileFailure(std::string_view name, const NamedFile& file) {
  return std::string(name) + " (" + file.reason + ")";
}

}  // namespace torva
