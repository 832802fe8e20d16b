#include "tape/flags.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace tape {

namespace {
// Shared (not private) futex operations: the word lies in memory that several
// processes map.
long futex(const std::int32_t* word, int op, std::int32_t value, const timespec* timeout) {
  return ::syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

using clock = std::chrono::steady_clock;

// Sleeps while the word holds value, until woken or for a slice of what is
// left before the deadline; false when the deadline has passed. A writer that
// stores without waking (or a wake lost between the load and the wait) costs
// at most one slice.
bool sleep_on(const std::int32_t& word, std::int32_t value, clock::time_point deadline) {
  auto left = deadline - clock::now();
  if (left <= clock::duration::zero()) return false;
  auto slice = std::min<clock::duration>(left, std::chrono::milliseconds(5));
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(slice).count();
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  futex(&word, FUTEX_WAIT, value, &ts);
  return true;
}

}  // namespace

void store_flag(std::int32_t& word, std::int32_t value) {
  std::atomic_ref<std::int32_t>(word).store(value, std::memory_order_release);
  futex(&word, FUTEX_WAKE, INT_MAX, nullptr);
}

void raise_flag(std::int32_t& word) {
  std::atomic_ref<std::int32_t>(word).fetch_add(1, std::memory_order_release);
  futex(&word, FUTEX_WAKE, INT_MAX, nullptr);
}

bool wait_flag_while(const std::int32_t& word, std::int32_t value,
                     std::chrono::milliseconds timeout) {
  auto deadline = clock::now() + timeout;
  for (;;) {
    if (load_flag(word) != value) return true;
    if (!sleep_on(word, value, deadline)) return false;
  }
}

bool change_flag(std::int32_t& word, std::int32_t from, std::int32_t to) {
  if (!std::atomic_ref<std::int32_t>(word).compare_exchange_strong(from, to,
                                                                  std::memory_order_acq_rel))
    return false;
  futex(&word, FUTEX_WAKE, INT_MAX, nullptr);
  return true;
}

bool claim_flag(std::int32_t& word, std::int32_t from, std::int32_t to,
                std::chrono::milliseconds timeout) {
  auto deadline = clock::now() + timeout;
  std::atomic_ref<std::int32_t> flag(word);
  for (;;) {
    std::int32_t seen = from;
    if (flag.compare_exchange_strong(seen, to, std::memory_order_acquire)) return true;
    if (!sleep_on(word, seen, deadline)) return false;
  }
}

}  // namespace tape
