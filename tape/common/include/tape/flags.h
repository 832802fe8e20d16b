// The words one tape program writes after a payload and another polls (a drive
// record's state, a stream record's ready flag). Stores publish the payload
// written before them (release) and wake any process waiting on the word;
// loads see the payload written before the store (acquire).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace tape {

// While blocks flow, each program of the data path looks for the next change
// it waits for this long before it sleeps: the change mostly comes within
// tens of microseconds, and a wake-up would add its own delay to every block
// whose sender waits for the acknowledgement.
constexpr auto FLOW_LOOK = std::chrono::microseconds(100);

// Asks condition again and again for at most look, without sleeping but
// letting other threads ready to run go first; true once it holds.
template <class Condition>
bool look_for(Condition&& condition, std::chrono::microseconds look = FLOW_LOOK) {
  auto end = std::chrono::steady_clock::now() + look;
  do {
    if (condition()) return true;
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

inline std::int32_t load_flag(const std::int32_t& word) {
  return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(word))
      .load(std::memory_order_acquire);
}

// Stores value and wakes every process waiting on the word.
void store_flag(std::int32_t& word, std::int32_t value);

// Adds one to the word in one step (several processes may) and wakes every
// process waiting on it.
void raise_flag(std::int32_t& word);

// Waits while the word holds value, at most timeout; true when it changed.
bool wait_flag_while(const std::int32_t& word, std::int32_t value,
                     std::chrono::milliseconds timeout);

// Changes the word from `from` to `to` in one step and wakes every process
// waiting on it; false (nothing changed) when it does not hold `from`.
bool change_flag(std::int32_t& word, std::int32_t from, std::int32_t to);

// Changes the word from `from` to `to` in one step (no other process can
// change it in between), waiting at most timeout for it to hold `from`; true
// when it did. Changes nobody waits for: no wake-up.
bool claim_flag(std::int32_t& word, std::int32_t from, std::int32_t to,
                std::chrono::milliseconds timeout);

}  // namespace tape
