#include "torva/process.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <climits>
#include <utility>

#include "object_handle.h"

extern char** environ;

namespace torva {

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

InstanceGuard::InstanceGuard() noexcept : handle_(nullptr) {}
InstanceGuard::InstanceGuard(InstanceGuard&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)) {}
InstanceGuard& InstanceGuard::operator=(InstanceGuard&& o) noexcept {
  if (this != &o) {
    if (handle_) handle_->release();
    handle_ = std::exchange(o.handle_, nullptr);
  }
  return *this;
}
InstanceGuard::~InstanceGuard() {
  if (handle_) handle_->release();
}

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
  return InstanceGuard(h);
}

bool InstanceGuard::isHeld(std::string_view name) {
  bool existed = false;
  std::error_code ec;
  ObjectHandle* h = ObjectHandle::acquire(ObjectKind::guard, name, ObjectHandle::Mode::open, 0,
                                          existed, ec);
  if (!h) return false;
  h->release();
  return true;
}

}  // namespace torva
