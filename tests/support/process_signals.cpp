#include <signal.h>

#include <fstream>
#include <string>

#include "torva/testing.h"

namespace torva::testing {

bool holdsBack(pid_t pid, int sig) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1u;
  return false;
}

Paused::Paused(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }

Paused::~Paused() { ::kill(pid_, SIGCONT); }

}  // namespace torva::testing
