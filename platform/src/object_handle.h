// The holder side of a named object: one open description of its POSIX
// shared-memory file, with a shared flock on it for as long as it is held.
// "Alive" means some description holds such a lock; the liveness test and any
// take-over or removal run under one creation lock, so they are atomic. An
// object is made for its account alone (mode 0600): another account's file
// at its name counts as dead, whatever locks it holds, and anything else
// there is in the way (shm_entry.h). A guard's holder also shows its hold
// with a read lock of its description (an open file description lock),
// which others can see without taking any lock: asking whether a guard is
// held can then never hold up the one who would take it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "torva/names.h"

namespace torva {

class ObjectHandle {
 public:
  enum class Mode { create, open };

  // create: makes the object (size bytes, zero-filled) unless a living one
  // exists. init runs under the creation lock on a new object's first size bytes.
  using Initialiser = void (*)(void* memory, void* context);
  static ObjectHandle* acquire(ObjectKind kind, std::string_view name, Mode mode,
                               std::size_t size, bool& existed, std::error_code& ec,
                               Initialiser init = nullptr, void* context = nullptr);
  // Another holder of the same object (a view): a new description of its own.
  ObjectHandle* duplicate(std::error_code& ec) const;
  // Releases the hold; the last holder removes the object's name.
  void release() noexcept;
  // Removes the object when no process holds it, and anything in the way of
  // it, holding nothing meanwhile but the creation lock; true when it did.
  static bool removeIfDead(ObjectKind kind, std::string_view name);
  // Whether a living process holds the guard of that name; takes no lock.
  static bool guardHeld(std::string_view name);

  // The mark of an object the object broker keeps (the file's owner-execute
  // bit): a broker that starts takes up the living objects so marked. A dead
  // object taken over as new loses it.
  bool markKept(std::error_code& ec);
  bool kept() const;

  int fd() const { return fd_; }
  // The object's shared-memory name ("/<ns>.<kind>.<escaped name>").
  const std::string& path() const { return path_; }
  std::size_t size() const;

 private:
  ObjectHandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  // acquire's work, under the creation lock.
  static ObjectHandle* acquireLocked(const std::string& path, Mode mode, std::size_t size, bool& existed,
                                     std::error_code& ec, Initialiser init, void* context);
  // Takes the holder's shared lock on fd; on failure closes fd and returns
  // null with ec set.
  static ObjectHandle* hold(int fd, std::string path, std::error_code& ec);
  int fd_;
  std::string path_;
};

// Maps fd whole; returns null with ec set on failure.
void* mapWhole(int fd, std::size_t size, std::error_code& ec);

}  // namespace torva
