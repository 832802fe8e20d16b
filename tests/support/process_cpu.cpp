#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "torva/testing.h"

namespace torva::testing {

namespace {

// User and system time of one process, all its threads, in clock ticks; 0
// once it has gone.
long long cpuTicksOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The command name in brackets may hold blanks: fields count from its end.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string skip;
  for (int field = 3; field < 14; ++field) fields >> skip;
  long long user = 0, system = 0;
  fields >> user >> system;
  return user + system;
}

long long treeTicks(pid_t pid) {
  long long ticks = cpuTicksOf(pid);
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (!dir) return ticks;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream children(tasks + "/" + entry->d_name + "/children");
    for (pid_t child; children >> child;) ticks += treeTicks(child);
  }
  ::closedir(dir);
  return ticks;
}

}  // namespace

std::chrono::microseconds processTreeCpu(pid_t pid) {
  static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  return std::chrono::microseconds(treeTicks(pid) * 1000000 / ticksPerSecond);
}

}  // namespace torva::testing
