#include "torva/stepped_process.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace torva::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The next stop of the traced child; false when it ended instead. A child
// blocked in a call past giveUp is interrupted there, so no test waits on
// it for longer than it meant to.
bool nextStop(pid_t pid, int& status, Clock::time_point giveUp) {
  // A step takes microseconds, so it is looked for without a pause at
  // first; a call that blocks may take its time.
  const auto patient = Clock::now() + std::chrono::milliseconds(2);
  for (;;) {
    const pid_t seen = ::waitpid(pid, &status, __WALL | WNOHANG);
    if (seen != 0) return seen == pid && WIFSTOPPED(status);
    const auto now = Clock::now();
    if (now >= giveUp) break;
    if (now < patient)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0) return false;
  return ::waitpid(pid, &status, __WALL) == pid && WIFSTOPPED(status);
}

}  // namespace

SteppedProcess::SteppedProcess(pid_t pid) : pid_(pid) {
  int status = 0;
  seized_ = ::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0 &&
            ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0 &&
            nextStop(pid, status, Clock::now() + std::chrono::minutes(1));
}

SteppedProcess::~SteppedProcess() {
  if (seized_) ::ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
}

bool SteppedProcess::stepUntil(const std::function<bool()>& reached, Step step) {
  const auto giveUp = Clock::now() + std::chrono::minutes(1);
  const auto request = step == Step::instruction ? PTRACE_SINGLESTEP : PTRACE_SYSCALL;
  long signal = 0;  // one the child received meanwhile, passed on with the next step
  while (seized_ && Clock::now() < giveUp) {
    int status = 0;
    if (::ptrace(request, pid_, nullptr, signal) != 0 || !nextStop(pid_, status, giveUp)) return false;
    signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
    if (reached()) return true;
  }
  return false;
}

}  // namespace torva::testing
