#include "torva/named_file.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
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

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // The kernel's own name for the open file: the same file whatever the name
  // it was found by now leads to.
  std::string procPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

// Why the file open at found lies outside realBase; empty when it lies
// inside. Compared on whole path components, so that "/base-other" is not
// inside "/base".
std::string outsideBase(const Descriptor& found, const std::filesystem::path& realBase) {
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::read_symlink(found.procPath(), ec);
  if (ec) return "where it lies cannot be seen: " + ec.message();
  if (std::ranges::mismatch(realBase, file).in1 != realBase.end())
    return "outside the base directory " + realBase.string();
  return {};
}

// The whole regular file found appended to text; why it could not be read,
// empty when it was. Found is opened for its place and type only (O_PATH):
// a pipe or a device is refused before anything opens it for reading, so no
// open waits for a writer or acts on a device. The file judged is then
// opened for reading through its descriptor, never through its name again.
std::string readRegularFile(const Descriptor& found, std::size_t largest, std::string& text) {
  struct stat status {};
  if (::fstat(found.get(), &status) != 0) return systemError(errno);
  if (!S_ISREG(status.st_mode))
    return S_ISDIR(status.st_mode) ? "a directory, not a regular file" : "not a regular file";
  const std::string tooLarge = "larger than " + std::to_string(largest) + " bytes";
  // The size found is a hint only: the file may grow while it is read.
  if (static_cast<std::size_t>(status.st_size) > largest) return tooLarge;
  Descriptor fd(::open(found.procPath().c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return systemError(errno);
  char chunk[65536];
  for (ssize_t n; (n = ::read(fd.get(), chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemError(errno);
    if (static_cast<std::size_t>(n) > largest - text.size()) return tooLarge;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return {};
}

// Why the named file could not be read into text; empty when it was.
std::string readFile(std::string_view name, NamedBy by, std::size_t largest, std::string& text) {
  std::string path(name);
  std::filesystem::path realBase;
  if (by == NamedBy::client) {
    const std::string base = baseDirectory();
    std::error_code ec;
    realBase = std::filesystem::canonical(base, ec);
    if (ec) return "base directory " + base + ": " + ec.message();
    path = underBase(name, base);
  }
  Descriptor found(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (found.get() < 0) return systemError(errno);
  if (by == NamedBy::client)
    if (std::string outside = outsideBase(found, realBase); !outside.empty()) return outside;
  return readRegularFile(found, largest, text);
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
  file.reason = readFile(name, by, largest, file.text);
  // Part of a file is never handed out.
  if (!file) file.text.clear();
  return file;
}

std::string fileFailure(std::string_view name, const NamedFile& file) {
  return std::string(name) + " (" + file.reason + ")";
}

}  // namespace torva
