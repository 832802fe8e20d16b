#include "torva/msglink.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

const char* logFile() {
  const char* f = std::getenv("TORVA_MSGLOG");
  return (f && *f) ? f : nullptr;
}

// The logger's levels run from 2 to 8; 8 is fatal.
int priorityOf(int level) {
  if (level >= 8) return LOG_CRIT;
  if (level >= 5) return LOG_ERR;
  if (level == 4) return LOG_WARNING;
  if (level == 3) return LOG_INFO;
  return LOG_DEBUG;
}

}  // namespace

int msgInitialise(int) {
  if (const char* file = logFile()) {
    int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    ::close(fd);
    return 0;
  }
  // The ident is the name the program was started by.
  ::openlog(program_invocation_short_name, LOG_PID, LOG_LOCAL0);
  return 0;
}

int msgDefineMessage(int, int source, int level, int, const char* text) {
  if (!text) {
    errno = EINVAL;
    return -1;
  }
  if (const char* file = logFile()) {
    // One message, one line: texts that end in a line break (as printed ones
    // often do) or hold one inside are folded onto their line.
    std::string body = text;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
    for (char& c : body)
      if (c == '\n' || c == '\r') c = ' ';
    std::string line = std::to_string(source) + "\t" + std::to_string(level) + "\t" + body + "\n";
    int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    // One write per line with O_APPEND keeps lines of several processes whole.
    ssize_t n = ::write(fd, line.data(), line.size());
    int saved = errno;
    ::close(fd);
    errno = saved;
    return n == static_cast<ssize_t>(line.size()) ? 0 : -1;
  }
  ::syslog(LOG_LOCAL0 | priorityOf(level), "[%d] %s", source, text);
  return 0;
}
