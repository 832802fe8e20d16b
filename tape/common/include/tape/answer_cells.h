// The answers to blocks whose senders wait for one. A data link takes a cell
// of the answer board for each such block before it hands the block over;
// whoever decides the block's fate (the drive task that wrote its only copy,
// or the tape server) writes the answer into that cell, and nothing else
// ever does; the data link reads it when the block's acknowledgement is next
// to go, and only then frees the cell. So an answer is never lost or taken
// for another's, however late it is read or however many blocks are answered
// meanwhile.
//
// A cell's word holds its state, a ticket that changes each time the cell is
// taken, and the process id of the data link that took it. A block names its
// cell by index and ticket (an answer_ref), so an answer meant for an earlier
// use of the cell (a second answer to one block, from a tape server that
// found a drive task ended after the task had answered) changes nothing.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>

#include "tape/shm_layout.h"

namespace tape {

// A cell and its ticket; 0 names none.
using answer_ref = std::int32_t;
constexpr answer_ref NO_ANSWER = 0;

enum class block_answer { pending, taken, refused };

// Data link: takes a free cell for a block of its own, looking from `hint`
// on (moved past the cell taken); NO_ANSWER when every cell is in use.
answer_ref take_answer_cell(tape_shm& shm, pid_t owner, std::uint32_t& hint);

// Data link: what its block's cell says.
block_answer read_answer(const tape_shm& shm, answer_ref ref);

// Data link: frees its cell once it has read the answer, or before the block
// was handed over.
void release_answer(tape_shm& shm, answer_ref ref);

// Data link: no longer wants the answer of a block handed over (its
// connection ended); the cell is freed by whichever comes last, the answer
// or this.
void abandon_answer(tape_shm& shm, answer_ref ref);

// Data link: the count to wait on with wait_for_answers, taken before the
// cell is read so that an answer written in between is never missed.
std::int32_t answers_raised(const tape_shm& shm);
void wait_for_answers(tape_shm& shm, std::int32_t raised, std::chrono::milliseconds timeout);

// Drive task or tape server: the block's fate, written once.
void post_answer(tape_shm& shm, answer_ref ref, bool taken);

// Tape server: frees every cell of a data link that has ended; how many.
int free_answer_cells_of(tape_shm& shm, pid_t owner);

}  // namespace tape
