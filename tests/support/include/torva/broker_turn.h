// A client of the object broker that has taken its turn and keeps it: the
// broker gives a living client's turn to nobody else, however long it waits.
#pragma once

#include <sys/types.h>

namespace torva::testing {

// A forked child that takes the turn of the current namespace's broker (its
// request semaphore) and then waits, living, until it is ended: by end(), or
// at the latest by the destructor, so no test leaves it behind.
class TurnHolder {
 public:
  TurnHolder();
  ~TurnHolder() { end(); }
  TurnHolder(const TurnHolder&) = delete;
  TurnHolder& operator=(const TurnHolder&) = delete;

  // Its pid once it holds the turn; -1 when it could not take it within a
  // minute (it has ended then).
  pid_t pid() const { return pid_; }
  // Kills it, stopped or not, and waits until it has ended.
  void end();

 private:
  pid_t pid_ = -1;
};

}  // namespace torva::testing
