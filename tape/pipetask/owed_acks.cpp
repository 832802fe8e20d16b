#include "owed_acks.h"

#include "tape/stream_slot.h"
#include "tape/tape_log.h"
#include "tape/tape_shm.h"

namespace tape {

namespace {

// How often a data link waiting for answers asks whether the tape server lives.
constexpr auto SERVER_CHECK_INTERVAL = std::chrono::milliseconds(250);

}  // namespace

void owed_acks::collect() {
  for (entry& e : entries_) {
    if (e.stream == 0) continue;
    block_answer answer = read_answer(shm_, e.stream - 1, e.sequence);
    if (answer == block_answer::pending) continue;
    e.refused = answer == block_answer::refused;
    e.stream = 0;
  }
}

void owed_acks::refuse_awaited() {
  for (entry& e : entries_)
    if (e.stream != 0) e = {true, 0, 0};
}

void owed_acks::await(std::chrono::milliseconds timeout) {
  if (!awaiting()) return;
  const int r = entries_.front().stream - 1;
  std::int32_t raised = answers_raised(shm_.answers[r]);
  collect();
  if (!awaiting()) return;
  wait_for_answers(shm_, r, raised, timeout);
  auto now = std::chrono::steady_clock::now();
  if (now - server_checked_ < SERVER_CHECK_INTERVAL) return;
  server_checked_ = now;
  pid_t server = shm_.master.master_pid;
  if (server <= 0 || process_alive(server)) return;
  log_format(LOG_WARNING,
             "The tape server (pid %d) has ended: blocks it has not answered are refused.",
             static_cast<int>(server));
  refuse_awaited();
}

}  // namespace tape
