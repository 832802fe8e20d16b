#include "broker_client.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "torva/broker_protocol.h"
#include "torva/process.h"
#include "torva/shared_memory.h"
#include "torva/sync.h"

namespace shmlib {

namespace {

namespace broker = torva::broker;

void reportFailure(const std::string& text) {
  std::printf("NetVar: %s\n", text.c_str());
  std::fflush(stdout);
}

[[noreturn]] void noBroker(const std::error_code& ec) {
  reportFailure(ec.message());
  std::exit(1);
}

// Neither the turn at the request area nor the reply has a time limit, but a
// broker that dies while we wait (it alone releases the semaphore and sets
// the reply) must not leave us waiting for ever. True once object is
// signalled; otherwise says why not.
template <class Waitable>
bool waitWhileBrokerLives(Waitable& object) {
  using namespace std::chrono_literals;
  for (;;) {
    switch (object.wait(1000ms)) {
      case torva::WaitResult::signaled:
        return true;
      case torva::WaitResult::failed:
        reportFailure(std::strerror(errno));
        return false;
      case torva::WaitResult::timeout:
        if (torva::InstanceGuard::isHeld(broker::kLivenessGuard)) break;
        reportFailure("the object broker stopped answering");
        return false;
    }
  }
}

// A reply meant for a client that ended before it took it, whose turn we
// took over, must not pass for ours.
bool awaitOwnReply(torva::Event& reply, broker::Request& record, pid_t self) {
  std::atomic_ref<std::int32_t> answered(record.answered);
  while (waitWhileBrokerLives(reply))
    if (answered.load(std::memory_order_acquire) == self) return true;
  return false;
}

}  // namespace

std::uint32_t requestSharedObject(std::int32_t type, std::int32_t value, const std::string& name) {
  std::error_code ec;
  // Request objects left without a living broker count as missing.
  if (!torva::InstanceGuard::isHeld(broker::kLivenessGuard))
    noBroker(std::make_error_code(std::errc::no_such_file_or_directory));
  torva::SharedMemory memory = torva::SharedMemory::open(broker::kRequestMemory, ec);
  if (!memory) noBroker(ec);
  void* view = memory.map(ec);
  if (!view) noBroker(ec);
  torva::Semaphore semaphore = torva::Semaphore::open(broker::kRequestSemaphore, ec);
  if (!semaphore) noBroker(ec);
  torva::Event request = torva::Event::open(broker::kRequestEvent, ec);
  if (!request) noBroker(ec);
  torva::Event reply = torva::Event::open(broker::kReplyEvent, ec);
  if (!reply) noBroker(ec);

  std::uint32_t result = 0;
  auto* record = static_cast<broker::Request*>(view);
  if (name.size() >= sizeof record->name) {
    reportFailure("object name too long: " + name);
  } else if (waitWhileBrokerLives(semaphore)) {
    // Our turn lasts until the broker gives it back, once we are done with
    // it. A done mark of an earlier turn of ours must not end this one.
    const pid_t self = torva::currentProcessId();
    std::atomic_ref<std::int32_t> answered(record->answered);
    answered.store(0, std::memory_order_relaxed);
    record->type = type;
    record->result = 0;
    record->value = value;
    std::memcpy(record->name, name.c_str(), name.size() + 1);
    std::atomic_ref<std::int32_t>(record->asker).store(self, std::memory_order_release);
    if (!request.set()) {
      reportFailure(std::strerror(errno));
    } else if (awaitOwnReply(reply, *record, self)) {
      result = record->result;
    }
    // Done, with a result or without: the broker may give the turn on, and
    // the next client may write.
    answered.store(-self, std::memory_order_release);
  }
  torva::unmapView(view, ec);
  return result;
}

}  // namespace shmlib
