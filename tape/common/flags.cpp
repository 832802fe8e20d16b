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
}  // namespace

void store_flag(std::int32_t& word, std::int32_t value) {
  std::atomic_ref<std::int32_t>(word).store(value, std::memory_order_release);
  futex(&word, FUTEX_WAKE, INT_MAX, nullptr);
}

bool wait_flag_while(const std::int32_t& word, std::int32_t value,
                     std::chrono::milliseconds timeout) {
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + timeout;
  for (;;) {
    if (load_flag(word) != value) return true;
    auto left = deadline - clock::now();
    if (left <= clock::duration::zero()) return false;
    // A writer that stores without waking (or a wake lost between the load and
    // the wait) costs at most one slice.
    auto slice = std::min<clock::duration>(left, std::chrono::milliseconds(5));
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(slice).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    futex(&word, FUTEX_WAIT, value, &ts);
  }
}

}  // namespace tape
