#include "tape/flags.h"

#include "tape/futex.h"

namespace tape {

namespace {

using clock = std::chrono::steady_clock;

std::atomic_ref<std::int32_t> word_of(flag f) { return std::atomic_ref<std::int32_t>(f.word); }
std::atomic_ref<std::uint32_t> sleepers_of(flag f) {
  return std::atomic_ref<std::uint32_t>(f.sleepers);
}

// After the word has changed. The change and the look at the count, like the
// count and the sleeper's last look at the word, are in one total order: a
// sleeper either sees the change or is seen counted.
void wake_sleepers(flag f) {
  if (sleepers_of(f).load() != 0) futex_wake_all(&f.word);
}

// Sleeps while the word holds value, until woken or until the deadline;
// false when the deadline has passed. Every change of a word a process
// sleeps on wakes it (claim_flag's change leaves the one value nobody sleeps
// on), so the sleep needs no slice to catch a wake-up it missed.
bool sleep_on(flag f, std::int32_t value, clock::time_point deadline) {
  auto left = deadline - clock::now();
  if (left <= clock::duration::zero()) return false;
  sleepers_of(f).fetch_add(1);
  if (word_of(f).load() == value) futex_sleep(&f.word, value, left);
  sleepers_of(f).fetch_sub(1);
  return true;
}

}  // namespace

void store_flag(flag f, std::int32_t value) {
  word_of(f).store(value);
  wake_sleepers(f);
}

bool wait_flag_while(flag f, std::int32_t value, std::chrono::milliseconds timeout) {
  auto changed = [&] { return load_flag(f.word) != value; };
  if (look_for(changed, std::min<std::chrono::microseconds>(FLOW_LOOK, timeout))) return true;
  auto deadline = clock::now() + timeout;
  for (;;) {
    if (changed()) return true;
    if (!sleep_on(f, value, deadline)) return false;
  }
}

bool change_flag(flag f, std::int32_t from, std::int32_t to) {
  if (!word_of(f).compare_exchange_strong(from, to)) return false;
  wake_sleepers(f);
  return true;
}

bool claim_flag(flag f, std::int32_t from, std::int32_t to, std::chrono::milliseconds timeout) {
  std::int32_t seen = from;
  // Looked at before the exchange, so a waiter does not take the word's line
  // from its writer at every look.
  auto claimed = [&] {
    seen = load_flag(f.word);
    return seen == from && word_of(f).compare_exchange_strong(seen, to, std::memory_order_acquire);
  };
  if (look_for(claimed, std::min<std::chrono::microseconds>(FLOW_LOOK, timeout))) return true;
  auto deadline = clock::now() + timeout;
  for (;;) {
    if (claimed()) return true;
    if (!sleep_on(f, seen, deadline)) return false;
  }
}

}  // namespace tape
