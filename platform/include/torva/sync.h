// Named events and semaphores shared between processes, with the semantics of
// the original platform: an auto-reset event releases one waiter per set and
// stays set until one arrives (repeated sets collapse into one); a
// manual-reset event releases every waiter and stays set until reset; a
// semaphore refuses a release beyond its maximum. A process may die at any
// instruction of any operation, a wait included: the object stays whole and
// goes on serving the others.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>

#include "torva/export.h"

namespace torva {

class ObjectHandle;
struct SyncRecord;

enum class WaitResult { signaled, timeout, failed };

// No value means: wait without a time limit.
using Timeout = std::optional<std::chrono::milliseconds>;

class TORVA_EXPORT SyncObject {
 public:
  SyncObject() noexcept;
  SyncObject(SyncObject&&) noexcept;
  SyncObject& operator=(SyncObject&&) noexcept;
  SyncObject(const SyncObject&) = delete;
  SyncObject& operator=(const SyncObject&) = delete;
  ~SyncObject();

  bool valid() const noexcept { return record_ != nullptr; }
  explicit operator bool() const noexcept { return valid(); }
  void close() noexcept;

  // Marks the object as one the object broker keeps: a broker that starts
  // takes up every living object so marked.
  bool markKept(std::error_code& ec);
  bool kept() const;

 protected:
  SyncObject(ObjectHandle* handle, SyncRecord* record) noexcept;
  ObjectHandle* handle_;
  SyncRecord* record_;
};

class TORVA_EXPORT Event : public SyncObject {
 public:
  Event() noexcept = default;
  static Event create(std::string_view name, bool manualReset, bool initiallySet,
                      bool& existed, std::error_code& ec);
  static Event open(std::string_view name, std::error_code& ec);

  bool set();
  bool reset();
  WaitResult wait(Timeout timeout = std::nullopt);

 private:
  using SyncObject::SyncObject;
};

class TORVA_EXPORT Semaphore : public SyncObject {
 public:
  Semaphore() noexcept = default;
  static Semaphore create(std::string_view name, int initialCount, int maximumCount,
                          bool& existed, std::error_code& ec);
  static Semaphore open(std::string_view name, std::error_code& ec);

  // Of a semaphore used as a lock (made with count 1 and maximum 1), a
  // waiter that finds the holder ended takes the lock over within about a
  // second, and logs it; a wait without a time limit lasts only while the
  // holder lives.
  WaitResult wait(Timeout timeout = std::nullopt);
  // Adds count; fails (std::errc::value_too_large) when that would pass the maximum.
  bool release(int count = 1, int* previousCount = nullptr);
  // Gives back the count of a lock on behalf of taker, its holder (as a
  // server ends a client's turn); fails (EPERM) once another process has
  // taken the lock over from it.
  bool releaseFor(pid_t taker);
  // The process whose wait took the count last, or 0 once a release has
  // followed: of a semaphore used as a lock, the holder.
  pid_t lastTaker() const;
  // Whether that process has ended (a pid since given to another process
  // counts as ended).
  bool lastTakerEnded() const;

 private:
  using SyncObject::SyncObject;
};

}  // namespace torva
