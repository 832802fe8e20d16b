#include "config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ers.h"
#include "messages.h"
#include "reader.h"
#include "registers.h"
#include "torva/config.h"

namespace torva::config {
namespace {

bool reading = false;

// Marks a read as running for its whole extent, however it ends.
class ReadingNow {
 public:
  ReadingNow() { reading = true; }
  ~ReadingNow() { reading = false; }
  ReadingNow(const ReadingNow&) = delete;
  ReadingNow& operator=(const ReadingNow&) = delete;
};

// The whole of a regular file, or none when the path names anything else or
// cannot be read to its end. A path written by a client may name a pipe,
// whose open would block the server's one thread until some writer comes,
// or a device such as /dev/zero that never ends; both are refused before a
// byte is read (O_NONBLOCK lets the open of a pipe return so it can be seen).
std::optional<std::string> readRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  std::string content;
  char chunk[65536];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    content.append(chunk, static_cast<std::size_t>(n));
  }
  return content;
}

// The path with every link followed, when it names something that exists.
std::optional<std::string> resolvedPath(const char* path) {
  char* resolved = ::realpath(path, nullptr);
  if (!resolved) return std::nullopt;
  std::string result = resolved;
  std::free(resolved);
  return result;
}

// The path, links followed, when it lies in the base directory: the
// server's working directory, where ParamServer went at start. The file is
// then opened by that path, so a link changed after the check leads nowhere
// else.
std::optional<std::string> insideBaseDirectory(const std::string& path) {
  std::optional<std::string> file = resolvedPath(path.c_str()), directory = resolvedPath(".");
  if (!file || !directory) return std::nullopt;
  if (*directory != "/") *directory += '/';
  if (file->compare(0, directory->size(), *directory) != 0) return std::nullopt;
  return file;
}

// Every whitespace-separated token of the file, or none when it cannot be
// read: the file is read whole before anything is built, so a failed read
// changes nothing.
std::optional<std::vector<std::string>> readTokens(const std::string& path, PathSource source) {
  // A path from the network never reaches a file outside the base directory.
  std::optional<std::string> opened = path;
  if (source == PathSource::client) opened = insideBaseDirectory(path);
  if (!opened) return std::nullopt;
  std::optional<std::string> content = readRegularFile(*opened);
  if (!content) return std::nullopt;
  std::istringstream text(*content);
  std::vector<std::string> tokens;
  for (std::string token; text >> token;) tokens.push_back(std::move(token));
  return tokens;
}

}  // namespace

int configReadFile(const char* path, PathSource source) {
  if (reading) {
    print("ERS: a configuration read is already running - no other read starts from inside it\n");
    return -1;
  }
  vxiEndSlot = 0;
  vxiEndReg = 0;
  const std::string file = path && *path ? path : ersConfig ? ersConfig : "";
  std::optional<std::vector<std::string>> tokens = readTokens(file, source);
  if (!tokens) {
    print(textf("ERS: Unable to access config file %s\n", file.empty() ? "(none given)" : file.c_str()));
    errno = ERS_E_CONFIGFILE;
    return -1;
  }
  ReadingNow now;
  resetRefusals();
  Reader reader;
  for (const std::string& token : *tokens) reader.feed(token);
  // The card in the highest slot is the last card of the crate.
  if (vxiEndSlot != 0) giveAttributes(vxiEndReg, "-i1", "LastCard");
  if (std::string refused = refusalSummary(); !refused.empty()) announce(kWarning, refused);
  print("ERS: registers added - now updating and initialising\n");
  ersDbUpdate();
  print("ERS: database updated and registers initialised\n");
  // Two entries that give one register name (two modules or detectors of
  // one name) leave one register of that name, chosen by the sort.
  if (ersDbSort() != 0)
    announce(kWarning, "ERS: register names given twice in " + file + " - one register of each name kept");
  // Without the "config" register no client could ever read another file.
  if (ersDbDefine("config", "config") != 0) {
    announce(kError, "ERS: the config register could not be defined again - the configuration cannot be changed");
    return -1;
  }
  logOnly(kSummarySource, kInformation, "Registers configured using " + file);
  return 0;
}

}  // namespace torva::config
