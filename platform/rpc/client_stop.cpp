#include "torva/client_stop.h"

#include <signal.h>

#include <csignal>

namespace torva::rpc {

namespace {

volatile std::sig_atomic_t stopAsked = 0;

void askToStop(int) {
  stopAsked = 1;
  // Whichever of the two comes next ends the program.
  struct sigaction end {};
  end.sa_handler = SIG_DFL;
  ::sigaction(SIGINT, &end, nullptr);
  ::sigaction(SIGTERM, &end, nullptr);
}

}  // namespace

void stopOnSignals() {
  struct sigaction action {};
  action.sa_handler = askToStop;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested() { return stopAsked != 0; }

}  // namespace torva::rpc
