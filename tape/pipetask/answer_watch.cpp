#include "answer_watch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tape/tape_log.h"

namespace tape {

namespace {

// Watched when the watch is to end; no answer_ref is negative.
constexpr answer_ref STOPPING = -1;
// The longest the thread sleeps on an answer before it looks whether the
// watch is to end.
constexpr auto STOP_LOOK = std::chrono::seconds(1);

}  // namespace

answer_watch::answer_watch(tape_shm& shm) : shm_(shm), readable_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (readable_ < 0)
    fatal(1, format_text("eventfd failed %d - This must be fixed - exiting.", errno));
  thread_ = std::thread([this] { run(); });
}

answer_watch::~answer_watch() {
  watched_.store(STOPPING);
  watched_.notify_one();
  thread_.join();
  ::close(readable_);
}

void answer_watch::watch(answer_ref answer) {
  if (watched_.exchange(answer) != answer) watched_.notify_one();
}

void answer_watch::take_wake_up() {
  std::uint64_t count;
  while (::read(readable_, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

void answer_watch::run() {
  for (answer_ref answer; (answer = watched_.load()) != STOPPING;) {
    if (answer == NO_ANSWER) {
      watched_.wait(NO_ANSWER);
    } else if (await_answer(shm_, answer, STOP_LOOK)) {
      const std::uint64_t one = 1;
      while (::write(readable_, &one, sizeof one) < 0 && errno == EINTR) {
      }
      watched_.wait(answer);  // until the link watches another answer
    }
  }
}

}  // namespace tape
