/*
 * Sleeps on a 32-bit word and wakes its sleepers through the raw futex system call, whose result
 * is dropped: callers must look at the word again after a sleep.
 */
#include "tape/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace tape {

namespace {
long futex(const std::int32_t* word, int op, std::int32_t value, const timespec* timeout) {
  return ::syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}
}  // namespace

void futex_sleep(const std::int32_t* word, std::int32_t value, std::chrono::nanoseconds timeout) {
  if (timeout <= std::chrono::nanoseconds::zero()) return;
  auto ns = timeout.count();
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  // Without FUTEX_PRIVATE_FLAG, so it works between processes sharing the memory.
  futex(word, FUTEX_WAIT, value, &ts);
}

void futex_wake_all(const std::int32_t* word) { futex(word, FUTEX_WAKE, INT_MAX, nullptr); }

}  // namespace tape
