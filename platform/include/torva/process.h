// Starting programs, finding sibling programs, and "only one copy may run".
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <vector>

#include "torva/export.h"

namespace torva {

class ObjectHandle;

// The caller's process id; getpid() is a system call, which what runs a
// million times a second should not pay every time.
TORVA_EXPORT pid_t currentProcessId();

// Starts program with argv[1..] = args; the child inherits the environment.
// Returns the child's pid, or -1 with ec set.
TORVA_EXPORT pid_t spawnProcess(const std::string& program, const std::vector<std::string>& args,
                                std::error_code& ec);

// The directory of the running executable, so a program can start its siblings
// from the same build or install tree.
TORVA_EXPORT std::string programDirectory();

// Held for the life of a program; a crashed holder never blocks a restart,
// and a program that ends through exit() releases it as a return from main
// does.
class TORVA_EXPORT InstanceGuard {
 public:
  InstanceGuard() noexcept;
  InstanceGuard(InstanceGuard&&) noexcept;
  InstanceGuard& operator=(InstanceGuard&&) noexcept;
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;
  ~InstanceGuard();

  // alreadyRunning is set when another living process holds the guard; the
  // result is then not valid.
  static InstanceGuard acquire(std::string_view name, bool& alreadyRunning, std::error_code& ec);
  bool valid() const noexcept { return handle_ != nullptr; }
  // True while some living process holds the guard of that name. Asking
  // takes no lock, so no asker, however slow or stopped, can make a guard
  // look held or keep it from being taken.
  static bool isHeld(std::string_view name);

 private:
  explicit InstanceGuard(ObjectHandle* handle) noexcept : handle_(handle) {}
  ObjectHandle* handle_;
};

}  // namespace torva
