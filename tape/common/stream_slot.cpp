/*
 * Moves a stream slot through free, claimed and ready by atomic steps on its flag, and routes the
 * outcome of a drive's write. A claim stores a negative process id, which slot_filler and
 * reclaim_slot later read back.
 */
#include "tape/stream_slot.h"

#include <unistd.h>

#include <atomic>

#include "tape/flags.h"
#include "torva/process.h"

namespace tape {

namespace {

// Process 4242 gives -4242, which can't collide with SLOT_FREE (0) or SLOT_READY (1).
std::int32_t filling_by(pid_t filler) { return -static_cast<std::int32_t>(filler); }

}  // namespace

bool claim_slot(tape_shm& shm, int r, std::chrono::milliseconds timeout) {
  return claim_flag(ready_flag(shm, r), SLOT_FREE, filling_by(torva::currentProcessId()), timeout);
}

// The answer cell goes in before the flag, since the flag is what lets the tape server read it.
void mark_slot_ready(tape_shm& shm, int r, answer_ref answer) {
  shm.streams[r].answer = answer;
  store_flag(ready_flag(shm, r), SLOT_READY);
}

bool slot_ready(const stream_record& stream) { return load_flag(stream.ready) == SLOT_READY; }

answer_ref slot_answer(const stream_record& stream) { return stream.answer; }

void free_slot(tape_shm& shm, int r) { store_flag(ready_flag(shm, r), SLOT_FREE); }

bool answer_write(tape_shm& shm, const drive_record& drive, bool written) {
  std::int32_t how = drive.write_answer;
  if (how > 0) post_answer(shm, how, written);
  return how == WRITE_REPORTED;
}

// Both sides write their word before they look at the other's (sequentially
// consistent), so at least one of them sees the other's.
void await_drive(tape_shm& shm, int d) {
  std::atomic_ref<std::int32_t>(shm.drives[d].server_waiting).store(1);
}

bool server_awaits_drive(tape_shm& shm, int d) {
  std::atomic_ref<std::int32_t> waiting(shm.drives[d].server_waiting);
  // The plain load skips the exchange when nothing waits; the exchange reports each wait once.
  return waiting.load() != 0 && waiting.exchange(0) != 0;
}

pid_t slot_filler(const stream_record& stream) {
  std::int32_t ready = load_flag(stream.ready);
  return ready < 0 ? static_cast<pid_t>(-ready) : 0;
}

bool reclaim_slot(tape_shm& shm, int r, pid_t filler) {
  return change_flag(ready_flag(shm, r), filling_by(filler), SLOT_FREE);
}

}  // namespace tape
