// The hand-over of a block through a stream record's slot, and the answer
// that comes back for it.
//
// A data link task claims the free slot in one step (ready 0 -> minus its
// process id), so two tasks feeding one stream never write the same record;
// it writes the block, marks it ready (1) and wakes the tape server, which
// acts on a ready slot only and frees it (0) once the block has gone on to
// the drives, so the next block can come while this one is being written.
// The block's sequence number is the stream's `sequence` while the slot is
// claimed. When its sender waits for an acknowledgement, the block is answered
// by that number in the stream's answer window once a drive has written it
// (taken) or no drive can (refused): by the drive task itself when its drive
// holds the block's only copy, else by the tape server, which the drive task
// then wakes when its write has ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>

#include "tape/shm_layout.h"

namespace tape {

constexpr std::int32_t SLOT_FREE = 0;
constexpr std::int32_t SLOT_READY = 1;

enum class block_answer { pending, taken, refused };

// Data link: claims the slot of stream record r for this process, waiting at
// most timeout for it to be free; false when it stays taken.
bool claim_slot(tape_shm& shm, int r, std::chrono::milliseconds timeout);

// Data link: the sequence number of the block in the claimed slot.
std::uint32_t claimed_sequence(const stream_record& stream);

// Data link: the claimed slot's block is written; answer_wanted when its
// sender waits for the answer.
void mark_slot_ready(tape_shm& shm, int r, bool answer_wanted);

// Data link: the answer to the block of stream record r with this sequence
// number. Once a later block's answer has taken its place in the window, the
// block was answered (answers come at most a few blocks out of order): a
// refusal unless the stream's kept refusals show it was not one.
block_answer read_answer(const tape_shm& shm, int r, std::uint32_t sequence);

// Data link: the value to wait on with wait_for_answers, taken before the
// answers are read so that one written in between is never missed.
std::int32_t answers_raised(const stream_answers& answers);

// Data link: waits at most timeout for an answer on stream record r after `raised`.
void wait_for_answers(tape_shm& shm, int r, std::int32_t raised, std::chrono::milliseconds timeout);

// Tape server: whether a block waits in the slot, and whether its sender
// waits for the answer.
bool slot_ready(const stream_record& stream);
bool answer_wanted(const stream_record& stream);

// Tape server: the block has been passed on.
void free_slot(tape_shm& shm, int r);

// Tape server: answers the block of stream record r with this sequence number.
void post_answer(tape_shm& shm, int r, std::uint32_t sequence, bool taken);

// A drive record's write_answer: 1 to 4, the drive task answers the block's
// sender on that stream; WRITE_REPORTED, it wakes the tape server, which
// answers; WRITE_UNANSWERED, neither (no sender waits).
constexpr std::int32_t WRITE_UNANSWERED = 0;
constexpr std::int32_t WRITE_REPORTED = -1;

// Drive task: the write of the block in the record has ended, whole or not.
// Answers the block's sender when the record asks for it (before the record
// rests again, so a drive that rests has answered); true when the tape server
// is to be woken once the record rests.
bool answer_write(tape_shm& shm, const drive_record& drive, bool written);

// Tape server: the process filling the slot, or 0 when none is.
pid_t slot_filler(const stream_record& stream);

// Tape server: frees a slot that an ended process left claimed; false when
// the slot has moved on since.
bool reclaim_slot(tape_shm& shm, int r, pid_t filler);

}  // namespace tape
