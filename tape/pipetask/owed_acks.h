// The acknowledgements a connection owes, in the order of its blocks. Each is
// known when its block is taken in (refused, dropped on purpose), or comes
// through the block's answer cell once a drive has written the block handed
// over, or none can. Only the next one to go is ever looked at.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "tape/answer_cells.h"
#include "tape/shm_layout.h"

namespace tape {

class owed_acks {
 public:
  // The most a connection may owe: once it owes that many, no more blocks are
  // taken from it until the oldest has gone, so a sender that does not read
  // its acknowledgements is held back by TCP instead of filling memory.
  static constexpr std::size_t MOST = 64;
  // So that a data link never waits for an answer cell: every link may owe
  // its most, and every stream slot and drive hold a block besides.
  static_assert(ANSWER_CELLS >= TS_MAX_LINKS * MOST + TS_MAX_STREAMS + TS_MAX_DEVICES);

  explicit owed_acks(tape_shm& shm) : shm_(shm) {}
  ~owed_acks() { clear(); }
  owed_acks(const owed_acks&) = delete;
  owed_acks& operator=(const owed_acks&) = delete;

  void add_known(bool refused) { entries_.push_back({refused, NO_ANSWER}); }
  void add_awaited(answer_ref answer) { entries_.push_back({false, answer}); }
  // The connection has ended: the answers still to come are not wanted.
  void clear();
  bool empty() const { return entries_.empty(); }
  bool full() const { return entries_.size() >= MOST; }

  // Reads the next acknowledgement's answer, if it has come.
  void collect();
  // The next acknowledgement is known and can be sent; then refused() is its error.
  bool ready() const { return !entries_.empty() && entries_.front().answer == NO_ANSWER; }
  bool refused() const { return entries_.front().refused; }
  void pop() { entries_.pop_front(); }

  // The next acknowledgement waits for its answer; through this cell.
  bool awaiting() const { return !entries_.empty() && entries_.front().answer != NO_ANSWER; }
  answer_ref awaited() const { return awaiting() ? entries_.front().answer : NO_ANSWER; }
  // Looks for that answer for a short while, as it mostly comes within
  // microseconds of the block; true once it has come.
  bool look_for_answer();
  // Once the tape server has ended, every answer still awaited is a refusal.
  // Looked at no more often than this.
  static constexpr auto SERVER_CHECK_INTERVAL = std::chrono::milliseconds(250);
  void check_server();

 private:
  struct entry {
    bool refused;
    answer_ref answer;  // while the answer is awaited, else NO_ANSWER
  };
  void refuse_awaited();

  tape_shm& shm_;
  std::deque<entry> entries_;
  std::chrono::steady_clock::time_point server_checked_{};
};

}  // namespace tape
