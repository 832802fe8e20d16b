// The words one tape program writes after a payload and another waits on (a
// drive record's state, a stream record's ready flag). Stores publish the
// payload written before them (release) and wake the processes asleep on the
// word, only when its count of sleepers says there may be one; loads see the
// payload written before the store (acquire).
// Every wait looks at the word for a short while before it sleeps, since
// while blocks flow the change mostly comes within microseconds and a sleep
// and wake-up would cost more than the wait.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "tape/shm_layout.h"

namespace tape {

// How long a waiter that expects its peer soon looks for the change before it
// sleeps: longer than a block takes through one program, short enough that a
// program left without work soon sleeps.
constexpr auto FLOW_LOOK = std::chrono::microseconds(100);

// A flag word and the count of the processes that may be asleep on it.
struct flag {
  std::int32_t& word;
  std::uint32_t& sleepers;
};

inline flag state_flag(tape_shm& shm, int d) {
  return {shm.drives[d].state, shm.sleepers.drive_state[d]};
}
inline flag ready_flag(tape_shm& shm, int r) {
  return {shm.streams[r].ready, shm.sleepers.stream_ready[r]};
}

namespace detail {
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}
}  // namespace detail

// Asks condition again and again for at most look, without a system call but
// now and then letting a process that waits for this processor go first; true
// once it holds.
template <class Condition>
bool look_for(Condition&& condition, std::chrono::microseconds look = FLOW_LOOK) {
  using clock = std::chrono::steady_clock;
  constexpr auto YIELD_EVERY = std::chrono::microseconds(20);
  constexpr int LOOKS_PER_CLOCK = 16;
  const auto start = clock::now();
  const auto end = start + look;
  auto next_yield = start + YIELD_EVERY;
  for (;;) {
    for (int i = 0; i < LOOKS_PER_CLOCK; ++i) {
      if (condition()) return true;
      detail::cpu_relax();
    }
    auto now = clock::now();
    if (now >= end) return condition();
    if (now >= next_yield) {
      std::this_thread::yield();
      next_yield = now + YIELD_EVERY;
    }
  }
}

inline std::int32_t load_flag(const std::int32_t& word) {
  return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(word))
      .load(std::memory_order_acquire);
}

// Stores value for words nobody sleeps on (settings the tasks read when
// they need them).
inline void publish_word(std::int32_t& word, std::int32_t value) {
  std::atomic_ref<std::int32_t>(word).store(value, std::memory_order_release);
}

void store_flag(flag f, std::int32_t value);

// Waits while the word holds value, at most timeout; true when it changed.
bool wait_flag_while(flag f, std::int32_t value, std::chrono::milliseconds timeout);

// Changes the word from `from` to `to` in one step; false (nothing changed)
// when it does not hold `from`.
bool change_flag(flag f, std::int32_t from, std::int32_t to);

// Changes the word from `from` to `to` in one step (no other process can
// change it in between), waiting at most timeout for it to hold `from`; true
// when it did. Changes nobody waits for: no wake-up.
bool claim_flag(flag f, std::int32_t from, std::int32_t to, std::chrono::milliseconds timeout);

}  // namespace tape
