#include "stop_signals.h"

#include <pthread.h>

namespace torva::dsp {

StopSignals::StopSignals(std::function<void()> onStop) {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  waiter_ = std::thread([this, onStop = std::move(onStop)] {
    int signal = 0;
    if (sigwait(&signals_, &signal) != 0 || closing_.load()) return;
    received_.store(signal);
    onStop();
  });
}

StopSignals::~StopSignals() {
  if (!waiter_.joinable()) return;
  closing_.store(true);
  // Still waiting: one of its own signals is the way to wake it.
  if (received_.load() == 0) pthread_kill(waiter_.native_handle(), SIGTERM);
  waiter_.join();
}

}  // namespace torva::dsp
