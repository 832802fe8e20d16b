// The answers to blocks whose senders wait for one. A data link takes a cell
// of the answer board for each such block before it hands the block over;
// whoever decides the block's fate (the drive task that wrote its only copy,
// or the tape server) writes the answer into that cell, and nothing else
// ever does; the data link reads it when the block's acknowledgement is next
// to go. So an answer is never lost or taken for another's, however late it
// is read or however many blocks are answered meanwhile.
//
// A cell has two holders: its reader, the data link that took it, until it
// has read the answer or no longer wants it (its connection or its process
// ended); and the answering side, the tape server, until every copy of the
// block is accounted for, so that neither a drive nor the tape server can
// answer into it any more. The cell is free only once both have let go: when
// it is taken again, no process anywhere still names its earlier use, and no
// answer meant for that use can reach the new block, however often the
// ticket has come round.
//
// A cell's word holds its holders, its answer, whether its reader sleeps on
// it, a ticket that changes each time the cell is taken, and the process id
// of the data link that took it. A block names its cell by index and ticket
// (an answer_ref).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "tape/shm_layout.h"

namespace tape {

// The layout of a cell's word, part of the shared memory's.
namespace cell_word {
constexpr std::uint64_t ANSWER_MASK = 3;  // 0 none yet, 1 taken, 2 refused
constexpr std::uint64_t READER = 1 << 2;
constexpr std::uint64_t ANSWERING = 1 << 3;
constexpr std::uint64_t SLEEPER = 1 << 4;  // the reader may sleep on the word's low half
constexpr int TICKET_SHIFT = 8;
constexpr std::uint64_t TICKET_MASK = (1u << 22) - 1;
constexpr int OWNER_SHIFT = 32;
constexpr bool is_free(std::uint64_t word) { return (word & (READER | ANSWERING)) == 0; }
}  // namespace cell_word

// A cell and its ticket; 0 names none.
using answer_ref = std::int32_t;
constexpr answer_ref NO_ANSWER = 0;
constexpr int ANSWER_INDEX_BITS = 9;
static_assert(ANSWER_CELLS <= (1 << ANSWER_INDEX_BITS));
constexpr int answer_index(answer_ref ref) { return ref & ((1 << ANSWER_INDEX_BITS) - 1); }

enum class block_answer { pending, taken, refused };

// Tape server, as it lays the memory out: every cell free, its ticket kept,
// so that a data link left from an earlier run never finds its cell's use
// again.
void clear_answer_board(tape_shm& shm);

// Data link: takes a free cell for a block of its own, looking from `hint`
// on (moved past the cell taken); NO_ANSWER when every cell is in use.
answer_ref take_answer_cell(tape_shm& shm, pid_t owner, std::uint32_t& hint);

// Data link: what its block's cell says.
block_answer read_answer(const tape_shm& shm, answer_ref ref);

// Data link: sleeps until the block's answer has come (true), or at most
// timeout (false); returns at once (true) when the cell no longer awaits it,
// or the link has let go of it (release_answer).
bool await_answer(tape_shm& shm, answer_ref ref, std::chrono::milliseconds timeout);

// Data link: no longer wants the answer: it has read it, or its connection
// has ended.
void release_answer(tape_shm& shm, answer_ref ref);

// Data link: the block was never handed over; nobody holds the cell any more.
void withdraw_answer(tape_shm& shm, answer_ref ref);

// Drive task or tape server: the block's fate, written once.
void post_answer(tape_shm& shm, answer_ref ref, bool taken);

// Tape server: every copy of the block is accounted for; nothing answers
// into the cell any more.
void answering_done(tape_shm& shm, answer_ref ref);

// Tape server: lets go, for their readers, of the cells of every data link
// that has ended, whoever started it. A cell whose block handed_over does
// not name (the link ended before its hand-over) is freed whole. Gives the
// links found ended and how many cells each held.
struct ended_reader {
  pid_t owner;
  int cells;
};
std::vector<ended_reader> release_answers_of_ended_links(
    tape_shm& shm, const std::function<bool(answer_ref)>& handed_over);

}  // namespace tape
