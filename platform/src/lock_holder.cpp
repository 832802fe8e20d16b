#include "lock_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "operator_report.h"
#include "torva/process.h"

namespace torva::lock_holder {

namespace {

constexpr unsigned kPidBits = 22;
constexpr Identity kPidMask = (Identity{1} << kPidBits) - 1;
constexpr int kStartFields = 19;  // from the state letter (field 3) to the start time (field 22)

// What /proc tells of a pid.
struct Seen {
  enum { gone, present, unknown } what = unknown;
  char state = 0;
  unsigned long long start = 0;  // clock ticks after boot
};

Seen look(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {errno == ENOENT ? Seen::gone : Seen::unknown};
  char text[1024];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  int error = errno;
  ::close(fd);
  if (n <= 0) return {n < 0 && error == ESRCH ? Seen::gone : Seen::unknown};
  text[n] = '\0';
  // The command name in parentheses may hold anything, spaces and ')' too.
  const char* p = std::strrchr(text, ')');
  if (!p || p[1] != ' ') return {};
  Seen seen{Seen::present, p[2]};
  p += 2;
  for (int field = 0; field < kStartFields; ++field) {
    p = std::strchr(p, ' ');
    if (!p) return {};
    ++p;
  }
  seen.start = std::strtoull(p, nullptr, 10);
  return seen;
}

// Never 0: a holder that could not read its own start time records none, and
// is then judged by its pid alone.
Identity tagOf(unsigned long long start) { return static_cast<Identity>(start % 1023 + 1) << kPidBits; }

}  // namespace

Identity self() {
  // Renewed when the pid changes, as it does in a forked child.
  static std::atomic<std::uint64_t> cached{0};
  pid_t pid = currentProcessId();
  std::uint64_t known = cached.load(std::memory_order_relaxed);
  if (static_cast<pid_t>(known >> 32) == pid) return static_cast<Identity>(known);
  Identity id = static_cast<Identity>(pid) & kPidMask;
  // Out of descriptors, say: asked again at the next take.
  Seen seen = look(pid);
  if (seen.what != Seen::present) return id;
  id |= tagOf(seen.start);
  cached.store(static_cast<std::uint64_t>(pid) << 32 | id, std::memory_order_relaxed);
  return id;
}

pid_t pidOf(Identity holder) { return static_cast<pid_t>(holder & kPidMask); }

bool ended(Identity holder) {
  pid_t pid = pidOf(holder);
  if (pid <= 0) return false;
  Seen seen = look(pid);
  switch (seen.what) {
    case Seen::gone:
      return true;
    case Seen::unknown:
      return ::kill(pid, 0) != 0 && errno == ESRCH;
    case Seen::present:
      break;
  }
  Identity tag = holder & ~kPidMask;
  return seen.state == 'Z' || seen.state == 'X' || (tag != 0 && tagOf(seen.start) != tag);
}

void reportTakeOver(std::string_view object, Identity ended) {
  std::string text = "lock " + std::string(object) + " was held by process " + std::to_string(pidOf(ended)) +
                     ", which ended without releasing it; process " + std::to_string(currentProcessId()) +
                     " took it over";
  reportToOperators(text);
}

}  // namespace torva::lock_holder
