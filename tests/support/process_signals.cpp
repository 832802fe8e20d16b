#include <signal.h>

#include <sstream>
#include <string>

#include "torva/testing.h"

namespace torva::testing {

namespace {

// Whether sig is in the signal set a line of /proc/<pid>/status names.
bool inSet(const std::string& status, const std::string& field, int sig) {
  std::istringstream in(status);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return (std::stoull(line.substr(field.size()), nullptr, 16) >> (sig - 1)) & 1u;
  return false;
}

// /proc/<pid>/status; empty once the process has ended.
std::string statusOf(pid_t pid) { return readFile("/proc/" + std::to_string(pid) + "/status"); }

}  // namespace

bool holdsBack(pid_t pid, int sig) {
  const std::string status = statusOf(pid);
  return inSet(status, "SigCgt:", sig) && inSet(status, "SigBlk:", sig);
}

bool signalPending(pid_t pid, int sig) {
  const std::string status = statusOf(pid);
  return inSet(status, "ShdPnd:", sig) || inSet(status, "SigPnd:", sig);
}

Paused::Paused(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }

Paused::~Paused() { ::kill(pid_, SIGCONT); }

}  // namespace torva::testing
