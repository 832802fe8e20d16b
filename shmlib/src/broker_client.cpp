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

[[noreturn]] void noBroker(const std::error_code& ec) {
  std::printf("NetVar: %s\n", ec.message().c_str());
  std::fflush(stdout);
  std::exit(1);
}

void reportFailure(const std::string& text) {
  std::printf("NetVar: %s\n", text.c_str());
  std::fflush(stdout);
}

// The reply has no time limit, but a broker that dies while we wait must not
// leave us waiting for ever.
bool waitForReply(torva::Event& reply) {
  using namespace std::chrono_literals;
  for (;;) {
    switch (reply.wait(1000ms)) {
      case torva::WaitResult::signaled:
        return true;
      case torva::WaitResult::failed:
        return false;
      case torva::WaitResult::timeout:
        if (!torva::InstanceGuard::isHeld(broker::kLivenessGuard)) return false;
    }
  }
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
  } else if (semaphore.wait() != torva::WaitResult::signaled) {
    reportFailure(std::strerror(errno));
  } else {
    // The broker releases the semaphore once it has filled in the result.
    record->type = type;
    record->result = 0;
    record->value = value;
    std::memcpy(record->name, name.c_str(), name.size() + 1);
    if (!request.set())
      reportFailure(std::strerror(errno));
    else if (!waitForReply(reply))
      reportFailure("the object broker stopped answering");
    else {
      result = record->result;
      // Tells the broker we have the result, so the next client may write.
      std::atomic_ref<std::int32_t>(record->type).store(0, std::memory_order_release);
    }
  }
  torva::unmapView(view, ec);
  return result;
}

}  // namespace shmlib
