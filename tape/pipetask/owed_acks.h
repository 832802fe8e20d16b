// The acknowledgements a connection owes, in the order of its blocks. Each is
// known when its block is taken in (refused, dropped on purpose), or comes
// from the tape server's answer once a drive has written the block handed
// over, or none can.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

#include "tape/shm_layout.h"

namespace tape {

class owed_acks {
 public:
  explicit owed_acks(tape_shm& shm) : shm_(shm) {}

  void add_known(bool refused) { entries_.push_back({refused, 0, 0}); }
  void add_awaited(int stream, std::uint32_t sequence) {
    entries_.push_back({false, stream, sequence});
  }
  void clear() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }

  // Takes in the answers that have come.
  void collect();
  // The next acknowledgement is known and can be sent; then refused() is its error.
  bool ready() const { return !entries_.empty() && entries_.front().stream == 0; }
  bool refused() const { return entries_.front().refused; }
  void pop() { entries_.pop_front(); }

  // The next acknowledgement waits for the tape server's answer.
  bool awaiting() const { return !entries_.empty() && entries_.front().stream != 0; }
  // Waits at most timeout for that answer. Once the tape server has ended,
  // every answer still awaited is a refusal.
  void await(std::chrono::milliseconds timeout);

 private:
  struct entry {
    bool refused;
    int stream;  // 1 to 4 while the answer is awaited, else 0
    std::uint32_t sequence;
  };
  void refuse_awaited();

  tape_shm& shm_;
  std::deque<entry> entries_;
  std::chrono::steady_clock::time_point server_checked_{};
};

}  // namespace tape
