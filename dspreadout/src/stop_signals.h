// SIGINT and SIGTERM taken by a thread of their own, so that the program can
// end them as it ends a run (acquisition stopped, board let go, named
// objects closed) instead of dying where it stands.
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace torva::dsp {

class StopSignals {
 public:
  // Blocks the two signals in the calling thread, so threads started after
  // it inherit the block (make it before any thread starts), and waits for
  // them on a thread of its own: when one comes, it is noted first and
  // onStop then runs on that thread.
  explicit StopSignals(std::function<void()> onStop);
  // Ends the waiting thread without calling its onStop.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The signal that came, or 0.
  int received() const { return received_.load(); }

 private:
  sigset_t signals_;
  std::atomic<int> received_{0};
  std::atomic<bool> closing_{false};
  std::thread waiter_;
};

}  // namespace torva::dsp
