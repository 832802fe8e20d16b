#include "torva/stepped_process.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <chrono>

namespace torva::testing {

namespace {

// The next stop of the traced child; false when it ended instead.
bool nextStop(pid_t pid, int& status) { return ::waitpid(pid, &status, __WALL) == pid && WIFSTOPPED(status); }

}  // namespace

SteppedProcess::SteppedProcess(pid_t pid) : pid_(pid) {
  int status = 0;
  seized_ = ::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0 &&
            ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0 && nextStop(pid, status);
}

SteppedProcess::~SteppedProcess() {
  if (seized_) ::ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
}

bool SteppedProcess::stepUntil(const std::function<bool()>& reached) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  long signal = 0;  // one the child received meanwhile, passed on with the next step
  while (seized_ && std::chrono::steady_clock::now() < giveUp) {
    int status = 0;
    if (::ptrace(PTRACE_SINGLESTEP, pid_, nullptr, signal) != 0 || !nextStop(pid_, status)) return false;
    signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
    if (reached()) return true;
  }
  return false;
}

}  // namespace torva::testing
