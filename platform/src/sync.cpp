#include "torva/sync.h"

#include <pthread.h>
#include <sys/mman.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include "object_handle.h"

namespace torva {

// The shared record of an event or a semaphore.
struct SyncRecord {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  std::uint32_t manualReset;
  std::uint32_t signalled;   // events
  std::uint64_t generation;  // events: bumped by every set, so a manual-reset
                             // waiter woken by a set returns even if a reset follows
  std::int32_t count;        // semaphores
  std::int32_t maximum;
};

namespace {

struct InitialState {
  bool manualReset;
  bool signalled;
  int count;
  int maximum;
};

void initialiseRecord(void* memory, void* context) {
  auto* r = static_cast<SyncRecord*>(memory);
  auto* s = static_cast<InitialState*>(context);
  pthread_mutexattr_t ma;
  pthread_mutexattr_init(&ma);
  pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&r->mutex, &ma);
  pthread_mutexattr_destroy(&ma);
  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  pthread_cond_init(&r->cond, &ca);
  pthread_condattr_destroy(&ca);
  r->manualReset = s->manualReset;
  r->signalled = s->signalled;
  r->generation = 0;
  r->count = s->count;
  r->maximum = s->maximum;
}

// Locks the record, taking over a mutex whose holder died.
class RecordLock {
 public:
  explicit RecordLock(SyncRecord* r) : r_(r) {
    int rc = pthread_mutex_lock(&r_->mutex);
    if (rc == EOWNERDEAD) {
      pthread_mutex_consistent(&r_->mutex);
      rc = 0;
    }
    ok_ = rc == 0;
    if (!ok_) errno = rc;  // the callers' messages tell why
  }
  ~RecordLock() {
    if (ok_) pthread_mutex_unlock(&r_->mutex);
  }
  bool ok() const { return ok_; }
  // Waits on the record's condition: 0 when woken (or the holder of the
  // mutex died), ETIMEDOUT, or the error that stopped the wait.
  int wait(const timespec* deadline) {
    int rc = deadline ? pthread_cond_timedwait(&r_->cond, &r_->mutex, deadline)
                      : pthread_cond_wait(&r_->cond, &r_->mutex);
    if (rc == EOWNERDEAD) {
      pthread_mutex_consistent(&r_->mutex);
      return 0;
    }
    return rc == EINTR ? 0 : rc;
  }

 private:
  SyncRecord* r_;
  bool ok_;
};

timespec deadlineAfter(std::chrono::milliseconds timeout) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  auto ms = timeout.count() < 0 ? 0 : timeout.count();
  now.tv_sec += static_cast<time_t>(ms / 1000);
  now.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
  if (now.tv_nsec >= 1000000000) {
    now.tv_sec += 1;
    now.tv_nsec -= 1000000000;
  }
  return now;
}

// Waits until take() succeeds on the locked record. take() looks once more
// after a timeout, since a set or release may have come with it.
template <typename Take>
WaitResult waitUntil(SyncRecord* record, Timeout timeout, Take take) {
  timespec deadline{};
  if (timeout) deadline = deadlineAfter(*timeout);
  RecordLock lock(record);
  if (!lock.ok()) return WaitResult::failed;
  for (;;) {
    if (take()) return WaitResult::signaled;
    int rc = lock.wait(timeout ? &deadline : nullptr);
    if (rc == ETIMEDOUT) return take() ? WaitResult::signaled : WaitResult::timeout;
    if (rc != 0) {
      errno = rc;
      return WaitResult::failed;
    }
  }
}

struct Acquired {
  ObjectHandle* handle = nullptr;
  SyncRecord* record = nullptr;
};

Acquired acquireRecord(ObjectKind kind, std::string_view name, ObjectHandle::Mode mode,
                InitialState state, bool& existed, std::error_code& ec) {
  ObjectHandle* handle = ObjectHandle::acquire(kind, name, mode, sizeof(SyncRecord), existed, ec,
                                               initialiseRecord, &state);
  if (!handle) return {};
  if (handle->size() < sizeof(SyncRecord)) {
    handle->release();
    ec = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  void* memory = mapWhole(handle->fd(), sizeof(SyncRecord), ec);
  if (!memory) {
    handle->release();
    return {};
  }
  return {handle, static_cast<SyncRecord*>(memory)};
}

// An operation on a closed object fails with EBADF in errno.
bool closed(const SyncRecord* record) {
  if (record) return false;
  errno = EBADF;
  return true;
}

}  // namespace

SyncObject::SyncObject() noexcept : handle_(nullptr), record_(nullptr) {}
SyncObject::SyncObject(ObjectHandle* handle, SyncRecord* record) noexcept
    : handle_(handle), record_(record) {}
SyncObject::SyncObject(SyncObject&& o) noexcept
    : handle_(std::exchange(o.handle_, nullptr)), record_(std::exchange(o.record_, nullptr)) {}
SyncObject& SyncObject::operator=(SyncObject&& o) noexcept {
  if (this != &o) {
    close();
    handle_ = std::exchange(o.handle_, nullptr);
    record_ = std::exchange(o.record_, nullptr);
  }
  return *this;
}
SyncObject::~SyncObject() { close(); }

void SyncObject::close() noexcept {
  if (record_) ::munmap(std::exchange(record_, nullptr), sizeof(SyncRecord));
  if (handle_) std::exchange(handle_, nullptr)->release();
}

Event Event::create(std::string_view name, bool manualReset, bool initiallySet, bool& existed,
                    std::error_code& ec) {
  auto a = acquireRecord(ObjectKind::event, name, ObjectHandle::Mode::create,
                              {manualReset, initiallySet, 0, 0}, existed, ec);
  return Event(a.handle, a.record);
}

Event Event::open(std::string_view name, std::error_code& ec) {
  bool existed = false;
  auto a = acquireRecord(ObjectKind::event, name, ObjectHandle::Mode::open, {}, existed, ec);
  return Event(a.handle, a.record);
}

bool Event::set() {
  if (closed(record_)) return false;
  RecordLock lock(record_);
  if (!lock.ok()) return false;
  record_->signalled = 1;
  record_->generation++;
  pthread_cond_broadcast(&record_->cond);
  return true;
}

bool Event::reset() {
  if (closed(record_)) return false;
  RecordLock lock(record_);
  if (!lock.ok()) return false;
  record_->signalled = 0;
  return true;
}

WaitResult Event::wait(Timeout timeout) {
  if (closed(record_)) return WaitResult::failed;
  SyncRecord* r = record_;
  std::optional<std::uint64_t> start;  // the generation at the first look
  return waitUntil(r, timeout, [&] {
    if (r->signalled) {
      if (!r->manualReset) r->signalled = 0;
      return true;
    }
    // A manual-reset waiter woken by a set returns even if a reset followed.
    if (!start) start = r->generation;
    return r->manualReset && r->generation != *start;
  });
}

Semaphore Semaphore::create(std::string_view name, int initialCount, int maximumCount,
                            bool& existed, std::error_code& ec) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    ec = std::make_error_code(std::errc::invalid_argument);
    existed = false;
    return {};
  }
  auto a = acquireRecord(ObjectKind::semaphore, name, ObjectHandle::Mode::create,
                                  {false, false, initialCount, maximumCount}, existed, ec);
  return Semaphore(a.handle, a.record);
}

Semaphore Semaphore::open(std::string_view name, std::error_code& ec) {
  bool existed = false;
  auto a = acquireRecord(ObjectKind::semaphore, name, ObjectHandle::Mode::open, {},
                                  existed, ec);
  return Semaphore(a.handle, a.record);
}

WaitResult Semaphore::wait(Timeout timeout) {
  if (closed(record_)) return WaitResult::failed;
  SyncRecord* r = record_;
  return waitUntil(r, timeout, [r] {
    if (r->count <= 0) return false;
    r->count--;
    return true;
  });
}

bool Semaphore::release(int count, int* previousCount) {
  if (closed(record_)) return false;
  if (count <= 0) {
    errno = EINVAL;
    return false;
  }
  RecordLock lock(record_);
  if (!lock.ok()) return false;
  if (previousCount) *previousCount = record_->count;
  if (count > record_->maximum - record_->count) {
    errno = EOVERFLOW;
    return false;
  }
  record_->count += count;
  pthread_cond_broadcast(&record_->cond);
  return true;
}

}  // namespace torva
