#include "torva/sync.h"

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "lock_holder.h"
#include "object_handle.h"

namespace torva {

// The shared record of an event or a semaphore. Every change is one atomic
// operation on `state`, and waiters sleep on its low half itself (a futex),
// so a process that dies at any instruction leaves nothing half-changed: no
// lock held, no bookkeeping of its wait that a later set or release must
// wait for.
struct SyncRecord {
  std::uint64_t state;        // low half, the futex word: events: generation << 1 |
                              // signalled; semaphores: the count. High half:
                              // semaphores: the last taker (lock_holder), 0 after a release
  std::uint32_t sleepers;     // how many may sleep on the word: only a hint, left too
                              // high by a sleeper that died, which costs a needless wake
  std::uint32_t manualReset;  // events
  std::int32_t maximum;       // semaphores
  std::uint32_t lock;         // semaphores: made with count 1 and maximum 1, so used as a lock
};

static_assert(sizeof(SyncRecord) == 24);
static_assert(offsetof(SyncRecord, state) == 0);
static_assert(offsetof(SyncRecord, sleepers) == 8);
static_assert(offsetof(SyncRecord, manualReset) == 12);
static_assert(offsetof(SyncRecord, maximum) == 16);
static_assert(offsetof(SyncRecord, lock) == 20);
// The futex word is the low half of state.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr std::uint64_t kSignalled = 1;
// A set adds this to an event's state: the generation, kept above the flag.
constexpr std::uint64_t kGeneration = 2;
// The word keeps the generation's low 31 bits; a set carries into the high
// half no further.
constexpr std::uint64_t kWordMask = 0xFFFFFFFFu;

// A lock's waiter that finds it taken looks this often whether its holder
// still lives.
constexpr std::chrono::milliseconds kHolderLook{1000};

using lock_holder::Identity;

std::uint32_t wordOf(std::uint64_t state) { return static_cast<std::uint32_t>(state); }
Identity takerOf(std::uint64_t state) { return static_cast<Identity>(state >> 32); }
std::uint64_t withTaker(std::uint32_t word, Identity taker) { return std::uint64_t{taker} << 32 | word; }

std::atomic_ref<std::uint64_t> stateOf(SyncRecord* r) { return std::atomic_ref<std::uint64_t>(r->state); }
std::atomic_ref<std::uint32_t> sleepersOf(SyncRecord* r) {
  return std::atomic_ref<std::uint32_t>(r->sleepers);
}

struct InitialState {
  std::uint64_t state;
  std::uint32_t manualReset;
  std::int32_t maximum;
  std::uint32_t lock;
};

void initialiseRecord(void* memory, void* context) {
  auto* s = static_cast<InitialState*>(context);
  *static_cast<SyncRecord*>(memory) = {s->state, 0, s->manualReset, s->maximum, s->lock};
}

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

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

std::uint32_t* futexWord(SyncRecord* r) { return reinterpret_cast<std::uint32_t*>(&r->state); }

// Sleeps while the record's word still holds that of seen, until a wake or
// the deadline (absolute, on the monotonic clock; null: none). The word lives
// in a shared mapping, so the futex is not a private one. 0 when woken, when
// the word had changed already or a signal came; else ETIMEDOUT or the error.
int sleepWhile(SyncRecord* r, std::uint64_t seen, const timespec* deadline) {
  if (::syscall(SYS_futex, futexWord(r), FUTEX_WAIT_BITSET, wordOf(seen), deadline, nullptr,
                FUTEX_BITSET_MATCH_ANY) == 0)
    return 0;
  return errno == EAGAIN || errno == EINTR ? 0 : errno;
}

// Wakes every sleeper, so one that dies after its wake cannot keep the
// others asleep; those that find nothing to take sleep again. The change of
// the word comes first: a waiter counts itself before its last look, so
// either it sees the change or we see it counted.
void wakeSleepers(SyncRecord* r) {
  if (sleepersOf(r).load() != 0) ::syscall(SYS_futex, futexWord(r), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Adds count unless that would pass the maximum, or, given a taker, unless
// another has taken the count over from that taker.
bool addCount(SyncRecord* r, int count, int* previousCount, std::optional<pid_t> taker) {
  if (count <= 0) {
    errno = EINVAL;
    return false;
  }
  auto state = stateOf(r);
  std::uint64_t s = state.load();
  std::int32_t now;
  do {
    if (taker && lock_holder::pidOf(takerOf(s)) != *taker) {
      errno = EPERM;
      return false;
    }
    now = static_cast<std::int32_t>(wordOf(s));
    if (previousCount) *previousCount = now;
    if (count > r->maximum - now) {
      errno = EOVERFLOW;
      return false;
    }
  } while (!state.compare_exchange_weak(s, withTaker(static_cast<std::uint32_t>(now + count), 0)));
  wakeSleepers(r);
  return true;
}

// Counts the caller among the sleepers while it waits.
class Sleeper {
 public:
  explicit Sleeper(SyncRecord* r) : r_(r) { sleepersOf(r_).fetch_add(1); }
  ~Sleeper() { sleepersOf(r_).fetch_sub(1); }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;

 private:
  SyncRecord* r_;
};

// The one wait of every event and semaphore. take(seen) tries once to take
// what the waiter waits for; when there is nothing, it leaves in seen the
// state it looked at, to sleep on. take looks once more after a timeout,
// since a set or release may have come with it. Of a lock, rescue(seen)
// takes it over from a holder that has ended: it runs when a wait would
// time out, and every kHolderLook of a wait, so that a wait without a time
// limit lasts only while the holder lives, yet a take that finds the lock
// free looks at no process.
template <typename Take, typename Rescue>
WaitResult waitUntil(SyncRecord* r, Timeout timeout, Take take, Rescue rescue, bool isLock) {
  std::uint64_t seen = 0;
  if (take(seen)) return WaitResult::signaled;
  if (timeout && timeout->count() <= 0)
    return isLock && rescue(seen) ? WaitResult::signaled : WaitResult::timeout;
  timespec deadline{};
  if (timeout) deadline = deadlineAfter(*timeout);
  // Kept across wakes and signals, as the deadline is: a waiter woken more
  // often than it looks would otherwise never look.
  timespec nextLook{};
  if (isLock) nextLook = deadlineAfter(kHolderLook);
  Sleeper sleeper(r);
  for (;;) {
    if (take(seen)) return WaitResult::signaled;
    bool looks = isLock && (!timeout || earlier(nextLook, deadline));
    int rc = sleepWhile(r, seen, looks ? &nextLook : timeout ? &deadline : nullptr);
    if (rc == ETIMEDOUT) {
      if (take(seen) || (isLock && rescue(seen))) return WaitResult::signaled;
      if (!looks) return WaitResult::timeout;
      nextLook = deadlineAfter(kHolderLook);
    } else if (rc != 0) {
      errno = rc;
      return WaitResult::failed;
    }
  }
}

// For the waits that have nobody to rescue from.
constexpr auto kNoRescue = [](std::uint64_t&) { return false; };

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

bool SyncObject::markKept(std::error_code& ec) {
  if (handle_) return handle_->markKept(ec);
  ec = std::make_error_code(std::errc::bad_file_descriptor);
  return false;
}

bool SyncObject::kept() const { return handle_ && handle_->kept(); }

Event Event::create(std::string_view name, bool manualReset, bool initiallySet, bool& existed,
                    std::error_code& ec) {
  auto a = acquireRecord(ObjectKind::event, name, ObjectHandle::Mode::create,
                         {initiallySet ? kSignalled : 0, manualReset, 0, 0}, existed, ec);
  return Event(a.handle, a.record);
}

Event Event::open(std::string_view name, std::error_code& ec) {
  bool existed = false;
  auto a = acquireRecord(ObjectKind::event, name, ObjectHandle::Mode::open, {}, existed, ec);
  return Event(a.handle, a.record);
}

bool Event::set() {
  if (closed(record_)) return false;
  auto state = stateOf(record_);
  std::uint64_t s = state.load();
  do {
    // Already set: sets collapse, and nobody sleeps on a set event.
    if (s & kSignalled) return true;
  } while (!state.compare_exchange_weak(s, ((s + kGeneration) & kWordMask) | kSignalled));
  wakeSleepers(record_);
  return true;
}

bool Event::reset() {
  if (closed(record_)) return false;
  stateOf(record_).fetch_and(~kSignalled);
  return true;
}

WaitResult Event::wait(Timeout timeout) {
  if (closed(record_)) return WaitResult::failed;
  SyncRecord* r = record_;
  bool manual = r->manualReset != 0;
  std::optional<std::uint64_t> start;  // the generation at the first look
  auto take = [&](std::uint64_t& seen) {
    auto state = stateOf(r);
    seen = state.load();
    if (manual) {
      // A manual-reset waiter woken by a set returns even if a reset followed.
      if (!start) start = seen / kGeneration;
      return (seen & kSignalled) != 0 || seen / kGeneration != *start;
    }
    while (seen & kSignalled)
      if (state.compare_exchange_weak(seen, seen & ~kSignalled)) return true;
    return false;
  };
  return waitUntil(r, timeout, take, kNoRescue, false);
}

Semaphore Semaphore::create(std::string_view name, int initialCount, int maximumCount,
                            bool& existed, std::error_code& ec) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    ec = std::make_error_code(std::errc::invalid_argument);
    existed = false;
    return {};
  }
  std::uint32_t lock = initialCount == 1 && maximumCount == 1;
  auto a = acquireRecord(ObjectKind::semaphore, name, ObjectHandle::Mode::create,
                         {static_cast<std::uint64_t>(initialCount), 0, maximumCount, lock}, existed, ec);
  return Semaphore(a.handle, a.record);
}

Semaphore Semaphore::open(std::string_view name, std::error_code& ec) {
  bool existed = false;
  auto a = acquireRecord(ObjectKind::semaphore, name, ObjectHandle::Mode::open, {}, existed, ec);
  return Semaphore(a.handle, a.record);
}

WaitResult Semaphore::wait(Timeout timeout) {
  if (closed(record_)) return WaitResult::failed;
  SyncRecord* r = record_;
  Identity self = lock_holder::self();
  // The count and who took it change in one step: a taker that dies right
  // after its take is still known.
  auto take = [r, self](std::uint64_t& seen) {
    auto state = stateOf(r);
    seen = state.load();
    while (static_cast<std::int32_t>(wordOf(seen)) > 0)
      if (state.compare_exchange_weak(seen, withTaker(wordOf(seen) - 1, self))) return true;
    return false;
  };
  // The count stays taken; only its holder changes, so a release on behalf
  // of the ended holder (releaseFor) no longer applies.
  auto rescue = [r, self, handle = handle_](std::uint64_t& seen) {
    auto state = stateOf(r);
    seen = state.load();
    while (wordOf(seen) == 0) {
      Identity holder = takerOf(seen);
      if (!lock_holder::ended(holder)) return false;
      if (state.compare_exchange_strong(seen, withTaker(0, self))) {
        lock_holder::reportTakeOver(std::string_view(handle->path()).substr(1), holder);
        return true;
      }
    }
    return false;
  };
  return waitUntil(r, timeout, take, rescue, r->lock != 0);
}

bool Semaphore::release(int count, int* previousCount) {
  return !closed(record_) && addCount(record_, count, previousCount, std::nullopt);
}

bool Semaphore::releaseFor(pid_t taker) { return !closed(record_) && addCount(record_, 1, nullptr, taker); }

pid_t Semaphore::lastTaker() const {
  return record_ ? lock_holder::pidOf(takerOf(stateOf(record_).load())) : 0;
}

bool Semaphore::lastTakerEnded() const {
  return record_ && lock_holder::ended(takerOf(stateOf(record_).load()));
}

}  // namespace torva
