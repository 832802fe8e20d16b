// Lets the data link sleep in one poll on its sockets and on the answer its
// next acknowledgement waits for: a thread of its own sleeps on that answer's
// cell, woken by whoever writes into that cell only, and then makes a
// descriptor of the poll readable.
#pragma once

#include <atomic>
#include <thread>

#include "tape/answer_cells.h"
#include "tape/shm_layout.h"

namespace tape {

class answer_watch {
 public:
  explicit answer_watch(tape_shm& shm);
  ~answer_watch();
  answer_watch(const answer_watch&) = delete;
  answer_watch& operator=(const answer_watch&) = delete;

  // Readable once the answer watched has come (or its cell has left that use).
  int descriptor() const { return readable_; }
  // The answer to watch from now on; NO_ANSWER: none.
  void watch(answer_ref answer);
  // Takes what made the descriptor readable.
  void take_wake_up();

 private:
  void run();

  tape_shm& shm_;
  int readable_;
  std::atomic<answer_ref> watched_{NO_ANSWER};
  std::thread thread_;
};

}  // namespace tape
