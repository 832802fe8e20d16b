/*
 * Settles the oldest entry from its answer cell, so acknowledgements go out in block order even
 * when a later block is answered first. Whatever releases a cell also sets its entry to NO_ANSWER
 * or drops it, so no cell is released twice.
 */
#include "owed_acks.h"

#include "tape/flags.h"
#include "tape/tape_log.h"
#include "tape/tape_shm.h"

namespace tape {

void owed_acks::collect() {
  if (!awaiting()) return;
  entry& next = entries_.front();
  block_answer answer = read_answer(shm_, next.answer);
  if (answer == block_answer::pending) return;
  release_answer(shm_, next.answer);
  next = {answer == block_answer::refused, NO_ANSWER};
}

void owed_acks::clear() {
  for (const entry& e : entries_)
    if (e.answer != NO_ANSWER) release_answer(shm_, e.answer);
  entries_.clear();
}

void owed_acks::refuse_awaited() {
  for (entry& e : entries_) {
    // Entries already known keep their result and their place in the queue.
    if (e.answer == NO_ANSWER) continue;
    release_answer(shm_, e.answer);
    e = {true, NO_ANSWER};
  }
}

bool owed_acks::look_for_answer() {
  if (!awaiting()) return false;
  answer_ref answer = entries_.front().answer;
  if (!look_for([&] { return read_answer(shm_, answer) != block_answer::pending; })) return false;
  // Turns the answer just seen into a known entry, so ready() holds on return.
  collect();
  return true;
}

void owed_acks::check_server() {
  if (!awaiting()) return;
  auto now = std::chrono::steady_clock::now();
  if (now - server_checked_ < SERVER_CHECK_INTERVAL) return;
  server_checked_ = now;
  pid_t server = shm_.master.master_pid;
  // Without a positive pid nothing is refused, and the answers stay awaited.
  if (server <= 0 || process_alive(server)) return;
  log_format(LOG_WARNING,
             "The tape server (pid %d) has ended: blocks it has not answered are refused.",
             static_cast<int>(server));
  refuse_awaited();
}

}  // namespace tape
