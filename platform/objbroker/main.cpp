// objbroker: creates named shared memory and semaphores on request, and keeps
// them for as long as it runs, so NetVars outlive the programs that use them.
// What it keeps it marks kept, and a broker that starts takes up every living
// object so marked: a value lives on while any broker runs, however the one
// before it ended.
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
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

// Keeps object, marked for the brokers after this one; says so when it
// cannot be marked (it is kept all the same, for this broker's life).
template <class Object>
void keep(Object object, std::vector<Object>& kept, const std::string& name) {
  std::error_code ec;
  if (!object.markKept(ec))
    std::fprintf(stderr, "objbroker: cannot mark %s kept: %s\n", name.c_str(), ec.message().c_str());
  kept.push_back(std::move(object));
}

// Takes up the objects of that kind that brokers before this one kept and
// that processes still hold.
template <class Object>
void takeUp(torva::ObjectKind kind, std::vector<Object>& kept) {
  for (const std::string& name : torva::objectNames(kind)) {
    std::error_code ec;
    if (Object object = Object::open(name, ec); object.kept()) kept.push_back(std::move(object));
  }
}

// Takes up the objects of the namespace that brokers before this one kept.
// Returns how many.
std::size_t takeUpKeptObjects(Objects& objects) {
  const std::size_t before = objects.memories.size() + objects.semaphores.size();
  takeUp(torva::ObjectKind::memory, objects.memories);
  takeUp(torva::ObjectKind::semaphore, objects.semaphores);
  return objects.memories.size() + objects.semaphores.size() - before;
}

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
      keep(std::move(m), objects.memories, name);
      return 1;
    }
    case broker::kCreateSemaphore: {
      if (request.value < 0) return 0;
      // A NetVar semaphore is a lock: its count never passes its initial value.
      int maximum = request.value > 0 ? request.value : 1;
      auto s = torva::Semaphore::create(name, request.value, maximum, existed, ec);
      if (!s) break;
      keep(std::move(s), objects.semaphores, name);
      return 1;
    }
    default:
      return 0;
  }
  std::fprintf(stderr, "objbroker: cannot create %s: %s\n", name.c_str(), ec.message().c_str());
  return 0;
}

// How far the holder of the turn has got, as the marks of the request area
// say. They are the broker's whole memory of a turn, so a broker started
// anew finishes the turn its predecessor left, whatever step it ended in.
enum class Stage { none, asked, taken, answered, done };

Stage stageOf(broker::Request& area, pid_t client) {
  const std::int32_t asker = std::atomic_ref<std::int32_t>(area.asker).load(std::memory_order_acquire);
  const std::int32_t answered = std::atomic_ref<std::int32_t>(area.answered).load(std::memory_order_acquire);
  if (client <= 0) return Stage::none;
  if (asker == client) return Stage::asked;
  if (asker != -client) return Stage::none;
  if (answered == -client) return Stage::done;
  return answered == client ? Stage::answered : Stage::taken;
}

// The mark goes as the request is taken, so a request is served once,
// however often its event was set.
bool markTaken(broker::Request& area, pid_t client) {
  std::int32_t marked = client;
  return std::atomic_ref<std::int32_t>(area.asker).compare_exchange_strong(marked, -client);
}

// Copies into request the request of client, the holder of the turn, if it
// is still its own once copied (a waiter that took the turn over from a
// client that ended may be writing over the area).
bool copyRequest(const broker::Request& area, const torva::Semaphore& turn, pid_t client, broker::Request& request) {
  std::memcpy(&request, &area, sizeof request);
  std::atomic_thread_fence(std::memory_order_acquire);
  return turn.lastTaker() == client;
}

// A client takes only a result marked as its own; one that has given up
// waiting for it (its done mark) is not answered.
void answer(broker::Request& area, std::uint32_t result, pid_t client, torva::Event& reply) {
  area.result = result;
  std::atomic_ref<std::int32_t> answered(area.answered);
  std::int32_t seen = answered.load(std::memory_order_relaxed);
  do {
    if (seen == -client) return;
  } while (!answered.compare_exchange_weak(seen, client, std::memory_order_release));
  reply.set();
}

// The next client may only write the request area once this one is done
// with its result. The turn stays this client's for as long as it lives,
// stopped or slow, as a lock stays its living holder's; one that ended (and
// whose turn a waiter may have taken over) takes nothing. False when the
// broker is stopping: the turn is left as it stands, for the next broker.
bool awaitResultTaken(broker::Request& area, const torva::Semaphore& turn, pid_t client) {
  using namespace std::chrono;
  std::atomic_ref<std::int32_t> answered(area.answered);
  microseconds pause{20};
  while (answered.load(std::memory_order_acquire) == client && turn.lastTaker() == client &&
         !turn.lastTakerEnded()) {
    if (stopping) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min<microseconds>(pause * 2, milliseconds(10));
  }
  return true;
}

// The marks go before the turn: a broker that ends in between leaves a
// turn that waits for its holder to end, never marks that a later turn of
// the same client could be taken for.
void endTurn(broker::Request& area, torva::Semaphore& turn, pid_t client) {
  std::int32_t taken = -client;
  std::atomic_ref<std::int32_t>(area.asker).compare_exchange_strong(taken, 0);
  // Not when a waiter took the turn over from a client that ended: it is
  // that waiter's turn now.
  turn.releaseFor(client);
}

// Takes the turn's holder on from the step it has got to, to the end of its
// turn.
void carryOnTurn(broker::Request& area, torva::Semaphore& turn, torva::Event& reply, Objects& objects) {
  const pid_t client = turn.lastTaker();
  const Stage stage = stageOf(area, client);
  if (stage == Stage::none) return;
  if (stage == Stage::asked && !markTaken(area, client)) return;
  if (stage == Stage::asked || stage == Stage::taken) {
    broker::Request request;
    if (!copyRequest(area, turn, client, request)) return;
    answer(area, serve(request, objects), client, reply);
  } else if (stage == Stage::answered) {
    // A broker before this one may have ended between its answer and the
    // event that wakes the client for it.
    reply.set();
  }
  if (stage != Stage::done && !awaitResultTaken(area, turn, client)) return;
  endTurn(area, turn, client);
}

// A turn whose holder has ended is taken over (and logged) by the wait and
// given back; a free one is given straight back. A living holder keeps it.
void giveBackAnEndedTurn(torva::Semaphore& turn) {
  using namespace std::chrono_literals;
  if (turn.wait(0ms) == torva::WaitResult::signaled) turn.release();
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
  Objects objects;
  std::size_t takenUp = takeUpKeptObjects(objects);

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

  std::printf("objbroker: serving namespace %s (%d stale objects removed, %zu kept ones taken up)\n",
              torva::objectNamespace().c_str(), removed, takenUp);
  std::fflush(stdout);

  using namespace std::chrono_literals;
  // A turn a broker before this one left unfinished.
  carryOnTurn(*request, semaphore, replyEvent, objects);
  while (!stopping) {
    torva::WaitResult w = requestEvent.wait(200ms);
    if (w == torva::WaitResult::timeout) {
      giveBackAnEndedTurn(semaphore);
      continue;
    }
    if (w == torva::WaitResult::failed)
      fail("waiting for requests failed", std::error_code(errno, std::system_category()));
    carryOnTurn(*request, semaphore, replyEvent, objects);
  }
  return 0;
}
