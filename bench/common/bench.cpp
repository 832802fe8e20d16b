#include "bench.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "torva/broker_protocol.h"
#include "torva/process.h"
#include "torva/sync.h"

namespace torva::bench {

bool smoke(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--smoke") == 0) return true;
  return false;
}

double seconds(const std::function<void(std::int64_t)>& body, std::int64_t iterations) {
  auto t0 = std::chrono::steady_clock::now();
  body(iterations);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void report(const std::string& what, double rate, const std::string& baselineName,
            double baselineRate, const std::string& unit) {
  std::printf("%-44s %12.0f %s   (baseline %s: %.0f %s; ratio %.3f)\n", what.c_str(), rate,
              unit.c_str(), baselineName.c_str(), baselineRate, unit.c_str(),
              baselineRate > 0 ? rate / baselineRate : 0.0);
  std::fflush(stdout);
}

namespace {

// The broker takes its liveness guard first and creates its request objects
// after: it serves once the last of them, the reply event, can be opened.
bool brokerServes() {
  std::error_code ec;
  return InstanceGuard::isHeld(broker::kLivenessGuard) && Event::open(broker::kReplyEvent, ec).valid();
}

// The broker this program started, and the program that did: a run that ends
// by exit() (as NetVar failures do) must not leave it behind, and a forked
// child must not stop it.
pid_t startedBroker = -1;
pid_t starter = -1;

void stopStartedBroker() {
  if (startedBroker < 0 || ::getpid() != starter) return;
  ::kill(startedBroker, SIGTERM);
  ::waitpid(startedBroker, nullptr, 0);
  startedBroker = -1;
}

}  // namespace

Broker::Broker() {
  using std::chrono::steady_clock;
  if (brokerServes()) return;
  std::error_code ec;
  std::string program = programDirectory() + "/objbroker";
  startedBroker = spawnProcess(program, {}, ec);
  if (startedBroker < 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), ec.message().c_str());
    std::exit(1);
  }
  starter = ::getpid();
  std::atexit(stopStartedBroker);
  auto giveUp = steady_clock::now() + std::chrono::seconds(10);
  while (!brokerServes()) {
    if (::waitpid(startedBroker, nullptr, WNOHANG) == startedBroker) startedBroker = -1;  // it ended
    if (startedBroker < 0 || steady_clock::now() > giveUp) {
      std::fprintf(stderr, "%s did not start serving\n", program.c_str());
      std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Broker::~Broker() { stopStartedBroker(); }

}  // namespace torva::bench
