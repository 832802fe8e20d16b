// objbroker: creates named shared memory and semaphores on request, and keeps
// them for as long as it runs, so NetVars outlive the programs that use them.
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "torva/broker_protocol.h"
#include "torva/process.h"
#include "torva/shared_memory.h"
#include "torva/sync.h"

namespace {

namespace broker = torva::broker;

volatile sig_atomic_t stopping = 0;

void onSignal(int) { stopping = 1; }

[[noreturn]] void fail(const char* what, const std::error_code& ec) {
  std::fprintf(stderr, "objbroker: %s: %s\n", what, ec.message().c_str());
  std::exit(1);
}

// Everything the broker created, held until it stops.
struct Objects {
  std::vector<torva::SharedMemory> memories;
  std::vector<torva::Semaphore> semaphores;
};

std::uint32_t serve(broker::Request& request, Objects& objects) {
  // The name must end inside the request area.
  if (!std::memchr(request.name, '\0', sizeof request.name) || request.name[0] == '\0') return 0;
  std::string name = request.name;
  std::error_code ec;
  bool existed = false;
  switch (request.type) {
    case broker::kCreateMemory: {
      if (request.value <= 0) return 0;
      auto m = torva::SharedMemory::create(name, static_cast<std::size_t>(request.value), existed, ec);
      if (!m) break;
      objects.memories.push_back(std::move(m));
      return 1;
    }
    case broker::kCreateSemaphore: {
      if (request.value < 0) return 0;
      // A NetVar semaphore is a lock: its count never passes its initial value.
      int maximum = request.value > 0 ? request.value : 1;
      auto s = torva::Semaphore::create(name, request.value, maximum, existed, ec);
      if (!s) break;
      objects.semaphores.push_back(std::move(s));
      return 1;
    }
    default:
      return 0;
  }
  std::fprintf(stderr, "objbroker: cannot create %s: %s\n", name.c_str(), ec.message().c_str());
  return 0;
}

// Whether client still holds its turn and lives: one that died, and one
// whose turn a waiter took over from it, reads no result.
bool clientWaits(const torva::Semaphore& semaphore, pid_t client) {
  return semaphore.lastTaker() == client && !semaphore.lastTakerEnded();
}

// The next client may only write the request area once this one has read its
// result; a client that died meanwhile must not stop the broker for ever.
void awaitResultTaken(broker::Request& request, const torva::Semaphore& semaphore, pid_t client) {
  using namespace std::chrono;
  std::atomic_ref<std::int32_t> type(request.type);
  auto giveUp = steady_clock::now() + seconds(2);
  while (type.load(std::memory_order_acquire) != 0 && clientWaits(semaphore, client) &&
         steady_clock::now() < giveUp)
    std::this_thread::sleep_for(microseconds(20));
}

// A client takes the request semaphore and asks within microseconds. One
// that died in between is found by the idle turn's look at the semaphore
// (200 ms), which takes the turn over from it; a living one that never asks
// would hold it for good and hang every later creation in the namespace: its
// turn is given back once the semaphore is found taken at this many idle
// turns in a row with no request between. A living client asks long before
// that, and its request ends the count.
constexpr int kStuckTurns = 10;

// Whether some client holds the request semaphore; a free one, or one whose
// holder has ended, is given straight back.
bool requestSemaphoreTaken(torva::Semaphore& semaphore) {
  using namespace std::chrono_literals;
  if (semaphore.wait(0ms) != torva::WaitResult::signaled) return true;
  semaphore.release();
  return false;
}

}  // namespace

int main() {
  std::error_code ec;
  bool running = false;
  torva::InstanceGuard guard = torva::InstanceGuard::acquire(broker::kLivenessGuard, running, ec);
  if (running) {
    std::fprintf(stderr, "objbroker: already running in namespace %s\n",
                 torva::objectNamespace().c_str());
    return 1;
  }
  if (!guard.valid()) fail("cannot take the liveness guard", ec);
  int removed = torva::removeStaleObjects();

  bool existed = false;
  auto memory = torva::SharedMemory::create(broker::kRequestMemory, broker::kRequestAreaSize, existed, ec);
  if (!memory) fail("cannot create the request area", ec);
  auto* request = static_cast<broker::Request*>(memory.map(ec));
  if (!request) fail("cannot map the request area", ec);
  auto semaphore = torva::Semaphore::create(broker::kRequestSemaphore, 1, 1, existed, ec);
  if (!semaphore) fail("cannot create the request semaphore", ec);
  auto requestEvent = torva::Event::create(broker::kRequestEvent, false, false, existed, ec);
  if (!requestEvent) fail("cannot create the request event", ec);
  auto replyEvent = torva::Event::create(broker::kReplyEvent, false, false, existed, ec);
  if (!replyEvent) fail("cannot create the reply event", ec);

  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  std::printf("objbroker: serving namespace %s (%d stale objects removed)\n",
              torva::objectNamespace().c_str(), removed);
  std::fflush(stdout);

  using namespace std::chrono_literals;
  Objects objects;
  int takenTurns = 0;
  while (!stopping) {
    torva::WaitResult w = requestEvent.wait(200ms);
    if (w == torva::WaitResult::timeout) {
      takenTurns = requestSemaphoreTaken(semaphore) ? takenTurns + 1 : 0;
      if (takenTurns == kStuckTurns) {
        std::fprintf(stderr, "objbroker: the request semaphore was taken without a request; released\n");
        semaphore.release();
        takenTurns = 0;
      }
      continue;
    }
    takenTurns = 0;
    if (w == torva::WaitResult::failed)
      fail("waiting for requests failed", std::error_code(errno, std::system_category()));
    pid_t client = semaphore.lastTaker();
    request->result = serve(*request, objects);
    replyEvent.set();
    awaitResultTaken(*request, semaphore, client);
    // Not when a waiter took the turn over from a client that died: it is
    // that waiter's turn now.
    semaphore.releaseFor(client);
  }
  return 0;
}
