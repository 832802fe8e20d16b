/*
 * Finds what is left of a namespace through /proc: processes by the TORVA_NS entry in their
 * environment, shared-memory entries of this program by its descriptors and mappings.
 * ScopedNamespace asks for the processes first and ends them, then lists and removes the entries,
 * and hands one text to report. No state is kept between calls, so each answer is a snapshot that
 * may be outdated by the next call.
 */
#include "namespace_leftovers.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "torva/testing.h"

namespace torva::testing::leftovers {

namespace {

// A process that has ended but is not yet reaped shows no environment.
bool startedIn(pid_t pid, const std::string& ns) {
  // Built by count, since the literal "\0" would convert to an empty string.
  const std::string nul(1, '\0');
  // Entries are separated by NUL; with one at both ends the first and last entries match too, and
  // "t1" is not found in "TORVA_NS=t12".
  const std::string environment = nul + readFile("/proc/" + std::to_string(pid) + "/environ") + nul;
  return environment.find(nul + "TORVA_NS=" + ns + nul) != std::string::npos;
}

std::string commandOf(pid_t pid) {
  const std::string command = readFile("/proc/" + std::to_string(pid) + "/comm");
  return command.substr(0, command.find('\n'));
}

}  // namespace

std::set<std::string> heldHere() {
  std::set<std::string> held;
  const std::string folder = "/dev/shm/";
  auto note = [&](const std::string& path) {
    // Linux adds " (deleted)" to the path of an unlinked file, which has no entry left to remove.
    if (path.starts_with(folder) && !path.ends_with(" (deleted)")) held.insert(path.substr(folder.size()));
  };
  if (DIR* descriptors = ::opendir("/proc/self/fd")) {
    while (dirent* entry = ::readdir(descriptors)) {
      char target[PATH_MAX];
      // readlinkat writes no closing NUL, so the length bounds the text; "." and ".." are no links
      // and fail here.
      const ssize_t length = ::readlinkat(::dirfd(descriptors), entry->d_name, target, sizeof target);
      if (length > 0) note(std::string(target, static_cast<std::size_t>(length)));
    }
    ::closedir(descriptors);
  }
  // A mapping outlives the descriptor it was made from, so the descriptors alone would miss it.
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (const std::size_t at = line.find(folder); at != std::string::npos) note(line.substr(at));
  return held;
}

std::string runningTest() {
  const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
  if (const ::testing::TestInfo* test = unit->current_test_info())
    return std::string(test->test_suite_name()) + "." + test->name();
  if (const ::testing::TestSuite* suite = unit->current_test_suite())
    return std::string("test suite ") + suite->name();
  return "the program outside its tests";
}

std::string namespaceOf(const std::string& ns, const std::string& madeBy) {
  return "namespace " + ns + " (made by " + madeBy + ")";
}

std::vector<Process> processesIn(const std::string& ns) {
  std::vector<Process> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  const pid_t self = ::getpid();
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // A name such as "self" stops strtol at its first letter and is skipped.
    if (*end != '\0' || pid <= 0 || pid == self) continue;
    if (startedIn(static_cast<pid_t>(pid), ns)) found.push_back({static_cast<pid_t>(pid), commandOf(pid)});
  }
  ::closedir(proc);
  return found;
}

std::string listed(const std::vector<Process>& processes) {
  std::string text;
  for (const Process& p : processes) text += " " + std::to_string(p.pid) + " " + p.command;
  return text;
}

void kill(const std::vector<Process>& processes, const std::string& ns) {
  for (const Process& p : processes) ::kill(p.pid, SIGKILL);
  // Asks by namespace again instead of by the list, so a process started since then is waited for
  // as well.
  waitUntil([&] { return processesIn(ns).empty(); }, std::chrono::minutes(1));
}

void report(const std::string& text) {
  const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
  if (unit->current_test_info() || unit->current_test_suite()) {
    ADD_FAILURE() << text;
    return;
  }
  // A namespace that outlived the tests (a global one, or one of a program
  // that runs none) is cleared as the program ends, too late to fail a test.
  std::fflush(stdout);
  // _Exit runs no destructors or exit handlers, which may already be under way here, and flushes
  // no stream, hence the flush of stdout before it.
  std::fprintf(stderr, "%s\n", text.c_str());
  std::_Exit(EXIT_FAILURE);
}

}  // namespace torva::testing::leftovers
