/*
 * Runs each scenario in a forked child, which loads the library, calls the test's body and ends
 * with _exit. Output, log and bus journal travel through files, reported numbers through shared
 * memory, and pauses through two pipes. NetVars and environment must be set before the fork
 * because the library needs them while loading; the results are collected only after the child has
 * ended.
 */
#include "vxi_process.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "ers.h"
#include "shmlib.h"
#include "torva/library.h"
#include "torva/testing.h"

// What ParamServer exports for the library to bind: set in the child before loading.
const char* HdwreResource = nullptr;

namespace {

constexpr int kMaxReports = 4096;

// Lies in memory mapped by both processes, so reports made before a crash still reach the parent.
struct Shared {
  int count;
  long long values[kMaxReports];
};

class ChildSide : public Child {
 public:
  ChildSide(Shared* shared, int toParent, int fromParent)
      : shared_(shared), toParent_(toParent), fromParent_(fromParent) {}
  void report(long long value) override {
    // Reports beyond kMaxReports are dropped silently.
    if (shared_->count < kMaxReports) shared_->values[shared_->count++] = value;
  }
  void pause() override {
    // Flushed first so that atPause can read the output so far. The child then blocks until its
    // byte comes back; a closed pipe ends it with 98.
    std::fflush(stdout);
    char c = 'p';
    if (write(toParent_, &c, 1) != 1 || read(fromParent_, &c, 1) != 1) _exit(98);
  }

 private:
  Shared* shared_;
  int toParent_, fromParent_;
};

template <typename T>
void bind(void* library, const char* name, T& to) {
  to = reinterpret_cast<T>(torva::librarySymbol(library, name));
  if (!to) {
    std::fprintf(stderr, "no %s in the vxi library\n", name);
    _exit(97);
  }
}

Vxi bindAll(void* l) {
  Vxi v{};
  bind(l, "vxiRead", v.read);
  bind(l, "vxiReadNI", v.readNI);
  bind(l, "vxiWrite", v.write);
  bind(l, "vxiWriteNI", v.writeNI);
  bind(l, "vxiReadBlock", v.readBlock);
  bind(l, "vxiWriteBlock", v.writeBlock);
  bind(l, "vxiShortRead", v.shortRead);
  bind(l, "vxiShortWrite", v.shortWrite);
  bind(l, "vxiCheckModule", v.checkModule);
  bind(l, "vxiAddress", v.address);
  bind(l, "rmAddress", v.rmAddr);
  bind(l, "rmShortAddress", v.rmShortAddr);
  bind(l, "resourceManager", v.scan);
  bind(l, "TestModeInit", v.testModeInit);
  bind(l, "TestSlotInit", v.testSlotInit);
  bind(l, "ContinueRegardless", v.continueRegardless);
  bind(l, "NoVXIMode", v.noVxiMode);
  bind(l, "TestMode", v.testMode);
  bind(l, "TestSlot", v.testSlot);
  return v;
}

// Must not return, or the child would go on running the parent's tests. _exit skips stdio's
// flushing, hence the flush before it. Codes 94 to 98 tell which step of the harness failed.
[[noreturn]] void runChild(const Scenario& scenario, const std::string& out, const std::string& journal,
                           const std::function<void(const Vxi&, Child&)>& body, ChildSide& side) {
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || dup2(fd, 1) < 0) _exit(96);
  // Must be set before the load, since the scan opens this resource.
  if (scenario.hardwareResource) HdwreResource = scenario.hardwareResource->c_str();
  std::string error;
  void* library = torva::loadLibraryFile(torva::testing::libPath("vxi"), error);
  if (!library) {
    std::fprintf(stderr, "%s\n", error.c_str());
    _exit(95);
  }
  std::printf("== loaded\n");
  std::fflush(stdout);
  // Drops the scan's bus accesses, so ChildRun::bus holds the body's alone. A journal that does
  // not exist yet has nothing to drop.
  if (truncate(journal.c_str(), 0) != 0 && errno != ENOENT) _exit(94);
  body(bindAll(library), side);
  std::fflush(stdout);
  _exit(0);
}

}  // namespace

std::vector<std::string> ChildRun::steps() const {
  std::vector<std::string> parts;
  auto loaded = out.find("== loaded\n");
  if (loaded == std::string::npos) return parts;
  // 10 is the length of the marker line. If A, --, B, --, C follow it, the result is B and C.
  std::string rest = out.substr(loaded + 10);
  // Split at each "--" marker line; what comes before the first is dropped.
  auto at = rest.find("--\n");
  if (at == std::string::npos) return parts;
  for (rest = rest.substr(at + 3); (at = rest.find("--\n")) != std::string::npos; rest = rest.substr(at + 3))
    parts.push_back(rest.substr(0, at));
  parts.push_back(rest);
  return parts;
}

ChildRun VxiProcess::run(const Scenario& scenario, const std::function<void(const Vxi&, Child&)>& body,
                         const std::function<void()>& atPause) {
  for (const auto& [name, value] : scenario.netVars) EXPECT_EQ(assignNetInt(name.c_str(), 0, 1, value), 0) << name;
  std::string crate = dir.file("crate"), out = dir.file("out"), log = dir.file("log"), journal = dir.file("journal");
  // A test may call run several times in the same directory, and stale lines must not be read as
  // new ones.
  std::remove(log.c_str());
  std::remove(journal.c_str());
  if (scenario.crate.empty()) {
    unsetenv("TORVA_CRATE");
  } else {
    torva::testing::writeFile(crate, scenario.crate);
    setenv("TORVA_CRATE", crate.c_str(), 1);
  }
  setenv("TORVA_MSGLOG", log.c_str(), 1);
  setenv("TORVA_VISA_JOURNAL", journal.c_str(), 1);

  auto* shared = static_cast<Shared*>(
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  shared->count = 0;
  int toParent[2], fromParent[2];
  if (pipe(toParent) != 0 || pipe(fromParent) != 0) ADD_FAILURE() << "pipe";
  // Text still buffered here would otherwise be copied into the child and printed twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    ChildSide side(shared, toParent[1], fromParent[0]);
    runChild(scenario, out, journal, body, side);
  }
  // With the parent's copy open, the read below would never see the end of the pipe when the child
  // exits.
  close(toParent[1]);
  close(fromParent[0]);
  char c;
  while (read(toParent[0], &c, 1) == 1) {
    if (atPause) atPause();
    if (write(fromParent[1], &c, 1) != 1) break;
  }
  close(toParent[0]);
  close(fromParent[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ChildRun r;
  // A child killed by signal 11 gives 139.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = torva::testing::readFile(out);
  r.log = torva::testing::readFile(log);
  r.bus = torva::visa::readJournalFile(journal);
  r.reported.assign(shared->values, shared->values + shared->count);
  munmap(shared, sizeof(Shared));
  unsetenv("TORVA_CRATE");
  unsetenv("TORVA_MSGLOG");
  unsetenv("TORVA_VISA_JOURNAL");
  return r;
}
