// The words one tape program writes after a payload and another polls (a drive
// record's state, a stream record's ready flag). Stores publish the payload
// written before them (release) and wake any process waiting on the word;
// loads see the payload written before the store (acquire).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tape {

inline std::int32_t load_flag(const std::int32_t& word) {
  return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(word))
      .load(std::memory_order_acquire);
}

// Stores value and wakes every process waiting on the word.
void store_flag(std::int32_t& word, std::int32_t value);

// Waits while the word holds value, at most timeout; true when it changed.
bool wait_flag_while(const std::int32_t& word, std::int32_t value,
                     std::chrono::milliseconds timeout);

// Changes the word from `from` to `to` in one step (no other process can
// change it in between), waiting at most timeout for it to hold `from`; true
// when it did. Changes nobody waits for: no wake-up.
bool claim_flag(std::int32_t& word, std::int32_t from, std::int32_t to,
                std::chrono::milliseconds timeout);

}  // namespace tape
