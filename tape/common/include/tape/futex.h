// Sleeping on a 32-bit word of the tape shared memory until another process
// changes it, and waking those asleep on it. Shared (not private) futex
// operations: the word lies in memory that several processes map.
#pragma once

#include <chrono>
#include <cstdint>

namespace tape {

// Sleeps while the word holds value, until woken or the timeout has passed;
// may also return early (a signal, a wake-up meant for an earlier value).
void futex_sleep(const std::int32_t* word, std::int32_t value, std::chrono::nanoseconds timeout);

// Wakes every process asleep on the word.
void futex_wake_all(const std::int32_t* word);

}  // namespace tape
