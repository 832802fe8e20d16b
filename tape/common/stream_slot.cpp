#include "tape/stream_slot.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "tape/flags.h"
#include "torva/process.h"

namespace tape {

namespace {

constexpr std::uint32_t ANSWER_TAKEN = 1;
constexpr std::uint32_t ANSWER_REFUSED = 2;
constexpr std::uint32_t SEQUENCE_MASK = 0x3FFFFFFF;

std::int32_t filling_by(pid_t filler) { return -static_cast<std::int32_t>(filler); }

std::uint32_t load_word(const std::uint32_t& word) {
  return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(word))
      .load(std::memory_order_acquire);
}

// Whether the block with this sequence number, answered before a later
// answer took its place, was refused. The refusals are kept in the order they
// were posted, and a block a window before this one was answered before it:
// once the kept ones reach back that far, its refusal, if there was one, is
// among them. When they do not, or refusals came meanwhile, it may have been
// pushed out, and the block counts as refused.
bool was_refused(const stream_refusals& refusals, std::uint32_t sequence) {
  std::uint32_t count = load_word(refusals.count);
  std::uint32_t kept = std::min<std::uint32_t>(count, REFUSALS_KEPT);
  bool reaches_back = count <= REFUSALS_KEPT;
  for (std::uint32_t i = 0; i < kept; ++i) {
    std::uint32_t refused = load_word(refusals.sequence[i]);
    if (refused == sequence) return true;
    std::uint32_t behind = sequence - refused;
    if (behind >= ANSWER_WINDOW && behind <= UINT32_MAX / 2) reaches_back = true;
  }
  return !reaches_back || load_word(refusals.count) != count;
}

void keep_refusal(stream_refusals& refusals, std::uint32_t sequence) {
  std::uint32_t at = std::atomic_ref<std::uint32_t>(refusals.count).fetch_add(1);
  std::atomic_ref<std::uint32_t>(refusals.sequence[at % REFUSALS_KEPT])
      .store(sequence, std::memory_order_release);
}

}  // namespace

bool claim_slot(tape_shm& shm, int r, std::chrono::milliseconds timeout) {
  return claim_flag(ready_flag(shm, r), SLOT_FREE, filling_by(torva::currentProcessId()), timeout);
}

std::uint32_t claimed_sequence(const stream_record& stream) { return stream.sequence; }

void mark_slot_ready(tape_shm& shm, int r, bool answer_wanted) {
  shm.streams[r].answer_wanted = answer_wanted ? 1 : 0;
  store_flag(ready_flag(shm, r), SLOT_READY);
}

block_answer read_answer(const tape_shm& shm, int r, std::uint32_t sequence) {
  std::uint32_t word = load_word(shm.answers[r].answer[sequence % ANSWER_WINDOW]);
  if ((word & 3) == 0) return block_answer::pending;  // never written
  // The distance from the wanted number to the one answered, within 30 bits:
  // behind it (an earlier block's answer) means not yet.
  std::uint32_t ahead = ((word >> 2) - sequence) & SEQUENCE_MASK;
  if (ahead == 0) return (word & 3) == ANSWER_TAKEN ? block_answer::taken : block_answer::refused;
  if (ahead > SEQUENCE_MASK / 2) return block_answer::pending;
  return was_refused(shm.refusals[r], sequence) ? block_answer::refused : block_answer::taken;
}

std::int32_t answers_raised(const stream_answers& answers) { return load_flag(answers.raised); }

void wait_for_answers(tape_shm& shm, int r, std::int32_t raised, std::chrono::milliseconds timeout) {
  wait_flag_while(raised_flag(shm, r), raised, timeout);
}

bool slot_ready(const stream_record& stream) { return load_flag(stream.ready) == SLOT_READY; }

bool answer_wanted(const stream_record& stream) { return stream.answer_wanted == 1; }

void free_slot(tape_shm& shm, int r) { store_flag(ready_flag(shm, r), SLOT_FREE); }

void post_answer(tape_shm& shm, int r, std::uint32_t sequence, bool taken) {
  // Kept before the answer, so whoever sees a later answer sees this refusal.
  if (!taken) keep_refusal(shm.refusals[r], sequence);
  std::uint32_t word = ((sequence & SEQUENCE_MASK) << 2) | (taken ? ANSWER_TAKEN : ANSWER_REFUSED);
  std::atomic_ref<std::uint32_t>(shm.answers[r].answer[sequence % ANSWER_WINDOW])
      .store(word, std::memory_order_release);
  // The tape server and the drive tasks answer blocks of one stream.
  raise_flag(raised_flag(shm, r));
}

bool answer_write(tape_shm& shm, const drive_record& drive, bool written) {
  std::int32_t how = drive.write_answer;
  if (how >= 1 && how <= TS_MAX_STREAMS) post_answer(shm, how - 1, drive.write_answer_sequence, written);
  return how == WRITE_REPORTED;
}

pid_t slot_filler(const stream_record& stream) {
  std::int32_t ready = load_flag(stream.ready);
  return ready < 0 ? static_cast<pid_t>(-ready) : 0;
}

bool reclaim_slot(tape_shm& shm, int r, pid_t filler) {
  return change_flag(ready_flag(shm, r), filling_by(filler), SLOT_FREE);
}

}  // namespace tape
