/*
 * A forked child waits for the semaphore and reports the outcome through a pipe before the
 * constructor returns.
 */
#include "torva/broker_turn.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <utility>

#include "torva/broker_protocol.h"
#include "torva/sync.h"
#include "torva/testing.h"

namespace torva::testing {

TurnHolder::TurnHolder() {
  int ready[2];
  if (::pipe(ready) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    std::error_code ec;
    Semaphore turn = Semaphore::open(broker::kRequestSemaphore, ec);
    char taken = turn && turn.wait(std::chrono::minutes(1)) == WaitResult::signaled;
    if (::write(ready[1], &taken, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char taken = 0;
  // If the child dies before writing, no write end remains, so read returns 0 instead of blocking.
  const bool held = pid_ > 0 && ::read(ready[0], &taken, 1) == 1 && taken == 1;
  ::close(ready[0]);
  if (!held) end();
}

void TurnHolder::end() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // Clearing pid_ makes a second end() a no-op.
  waitForChild(std::exchange(pid_, -1));
}

}  // namespace torva::testing
