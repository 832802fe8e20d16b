/*
 * Lets SIGTERM end the process at once while both flags are clear; otherwise the handler just
 * leaves a mark, which the task's loop polls through stop_asked.
 */
#include "stop_between_requests.h"

#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace tape {

namespace {

volatile std::sig_atomic_t in_request = 0;
volatile std::sig_atomic_t file_open = 0;
volatile std::sig_atomic_t stop_pending = 0;

extern "C" void on_stop(int) {
  // _Exit may be called inside a signal handler; it runs no destructors or exit handlers.
  if (!in_request && !file_open) std::_Exit(0);
  stop_pending = 1;
}

}  // namespace

void stop_between_requests() {
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  // A device call interrupted by the stop carries on: the stop waits for it.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
}

request_in_hand::request_in_hand() {
  in_request = 1;
  // Keeps the compiler from moving the request's work ahead of the flag, where a stop would still
  // exit at once.
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

request_in_hand::~request_in_hand() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  in_request = 0;
}

void file_may_be_open(bool open) { file_open = open ? 1 : 0; }

bool stop_asked() { return stop_pending != 0; }

}  // namespace tape
