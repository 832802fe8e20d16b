// The hand-over of a block through a stream record's slot, and the way its
// answer comes back.
//
// A data link task claims the free slot in one step (ready 0 -> minus its
// process id), so two tasks feeding one stream never write the same record;
// it writes the block, marks it ready (1) and wakes the tape server, which
// acts on a ready slot only and frees it (0) once the block has gone on to
// the drives, so the next block can come while this one is being written.
// A block whose drive is still busy with an earlier one stays in the slot
// until that drive is free, holding up its own stream only.
//
// When its sender waits for an acknowledgement, the block carries its answer
// cell (answer_cells.h), answered once a drive has written it (taken) or no
// drive can (refused): by the drive task itself when its drive holds the
// block's only copy, else by the tape server, which the drive task then wakes
// when its write has ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>

#include "tape/answer_cells.h"
#include "tape/shm_layout.h"

namespace tape {

constexpr std::int32_t SLOT_FREE = 0;
constexpr std::int32_t SLOT_READY = 1;

// Data link: claims the slot of stream record r for this process, waiting at
// most timeout for it to be free; false when it stays taken.
bool claim_slot(tape_shm& shm, int r, std::chrono::milliseconds timeout);

// Data link: the claimed slot's block is written; answer: its answer cell,
// NO_ANSWER when its sender waits for none.
void mark_slot_ready(tape_shm& shm, int r, answer_ref answer);

// Tape server: whether a block waits in the slot, and its answer cell.
bool slot_ready(const stream_record& stream);
answer_ref slot_answer(const stream_record& stream);

// Tape server: the block has been passed on.
void free_slot(tape_shm& shm, int r);

// A drive record's write_answer: an answer cell, which the drive task
// answers itself; WRITE_REPORTED, it wakes the tape server, which answers;
// WRITE_UNANSWERED, neither (no sender waits).
constexpr std::int32_t WRITE_UNANSWERED = 0;
constexpr std::int32_t WRITE_REPORTED = -1;

// Drive task: the write of the block in the record has ended, whole or not.
// Answers the block's sender when the record asks for it (before the record
// rests again, so a drive that rests has answered); true when the tape server
// is to be woken once the record rests.
bool answer_write(tape_shm& shm, const drive_record& drive, bool written);

// Tape server: a block waits for drive d to finish its write. Call, then
// look at the drive's state again: either that look sees the write ended or
// the drive task sees this and wakes the tape server.
void await_drive(tape_shm& shm, int d);

// Drive task, once its record rests: whether the tape server waits for the
// drive (then it is to be woken); the wait is taken.
bool server_awaits_drive(tape_shm& shm, int d);

// Tape server: the process filling the slot, or 0 when none is.
pid_t slot_filler(const stream_record& stream);

// Tape server: frees a slot that an ended process left claimed; false when
// the slot has moved on since.
bool reclaim_slot(tape_shm& shm, int r, pid_t filler);

}  // namespace tape
