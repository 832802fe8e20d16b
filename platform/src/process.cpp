#include "torva/process.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "object_handle.h"

extern char** environ;

namespace torva {

pid_t currentProcessId() {
  static pid_t pid = [] {
    pthread_atfork(nullptr, nullptr, [] { pid = ::getpid(); });
    return ::getpid();
  }();
  return pid;
}

pid_t spawnProcess(const std::string& program, const std::vector<std::string>& args,
                   std::error_code& ec) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // A server blocks its stop signals for its service loop; its children must
  // not inherit that block, or they could not be stopped.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    ec = {rc, std::system_category()};
    return -1;
  }
  ec.clear();
  return pid;
}

std::string programDirectory() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string exe(path, static_cast<std::size_t>(n));
  auto slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

namespace {

// A program that ends through exit() (a fatal start-up failure, say) never
// runs the destructor of a guard held in main: the guards still held then
// are released by an exit handler, so none outlives its program in shared
// memory. A forked child shares its parent's lock and never releases the
// parent's guards. The table is never destroyed, so it serves guards that
// outlive the static objects.
struct HeldGuards {
  std::mutex mutex;
  std::map<ObjectHandle*, pid_t> holders;
};

HeldGuards& heldGuards() {
  static HeldGuards* guards = new HeldGuards;
  return *guards;
}

void releaseGuardsAtExit() {
  std::map<ObjectHandle*, pid_t> holders;
  {
    std::lock_guard lock(heldGuards().mutex);
    holders.swap(heldGuards().holders);
  }
  for (auto [handle, holder] : holders)
    if (holder == ::getpid()) handle->release();
}

ObjectHandle* rememberGuard(ObjectHandle* handle) {
  static const bool registered = std::atexit(releaseGuardsAtExit) == 0;
  (void)registered;
  std::lock_guard lock(heldGuards().mutex);
  heldGuards().holders[handle] = ::getpid();
  return handle;
}

// Releases the guard unless the exit handler took it, or it is the parent's.
void releaseGuard(ObjectHandle* handle) {
  if (!handle) return;
  {
    std::lock_guard lock(heldGuards().mutex);
    auto it = heldGuards().holders.find(handle);
    if (it == heldGuards().holders.end()) return;
    bool ours = it->second == ::getpid();
    heldGuards().holders.erase(it);
    if (!ours) return;
  }
  handle->release();
}

}  // namespace

InstanceGuard::InstanceGuard() noexcept : handle_(nullptr) {}
InstanceGuard::InstanceGuard(InstanceGuard&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)) {}
InstanceGuard& InstanceGuard::operator=(InstanceGuard&& o) noexcept {
  if (this != &o) {
    releaseGuard(handle_);
    handle_ = std::exchange(o.handle_, nullptr);
  }
  return *this;
}
InstanceGuard::~InstanceGuard() { releaseGuard(handle_); }

InstanceGuard InstanceGuard::acquire(std::string_view name, bool& alreadyRunning,
                                     std::error_code& ec) {
  bool existed = false;
  ObjectHandle* h = ObjectHandle::acquire(ObjectKind::guard, name, ObjectHandle::Mode::create, 1,
                                          existed, ec);
  alreadyRunning = existed;
  if (h && existed) {
    h->release();
    return InstanceGuard();
  }
  return InstanceGuard(h ? rememberGuard(h) : nullptr);
}

bool InstanceGuard::isHeld(std::string_view name) { return ObjectHandle::guardHeld(name); }

}  // namespace torva
