#include "tape/answer_cells.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "tape/futex.h"
#include "tape/tape_shm.h"

namespace tape {

namespace {

using namespace cell_word;

static_assert(std::endian::native == std::endian::little,
              "a reader sleeps on the low half of its cell's word, which holds all but the owner");
static_assert((TICKET_MASK << ANSWER_INDEX_BITS | ((1u << ANSWER_INDEX_BITS) - 1)) <= 0x7FFFFFFF,
              "a reference is a positive int32");

constexpr std::uint64_t NO_ANSWER_YET = 0, TAKEN = 1, REFUSED = 2;

std::uint32_t ticket_of(std::uint64_t word) {
  return static_cast<std::uint32_t>((word >> TICKET_SHIFT) & TICKET_MASK);
}
pid_t owner_of(std::uint64_t word) { return static_cast<pid_t>(word >> OWNER_SHIFT); }
std::uint64_t answer_of(std::uint64_t word) { return word & ANSWER_MASK; }
// What stays of a cell nobody holds: its ticket.
std::uint64_t freed(std::uint64_t word) { return word & (TICKET_MASK << TICKET_SHIFT); }

std::atomic_ref<std::uint64_t> cell_at(tape_shm& shm, int index) {
  return std::atomic_ref<std::uint64_t>(shm.answers.cell[index]);
}
const std::int32_t* sleep_word(tape_shm& shm, int index) {
  return reinterpret_cast<const std::int32_t*>(&shm.answers.cell[index]);
}

// The cell a reference names, or -1 for a reference that names none.
int index_of(answer_ref ref) {
  int index = answer_index(ref);
  return ref > 0 && index < ANSWER_CELLS ? index : -1;
}
std::uint32_t ticket_of_ref(answer_ref ref) { return static_cast<std::uint32_t>(ref) >> ANSWER_INDEX_BITS; }
answer_ref ref_of(int index, std::uint64_t word) {
  return static_cast<answer_ref>(ticket_of(word) << ANSWER_INDEX_BITS) | index;
}

// Changes the word of the cell ref names to change(word), for as long as it
// is that use of the cell; change returns the word unchanged to leave it. A
// cell left without holders is freed, and a reader that may sleep on it is
// woken.
template <class Change>
bool change_cell(tape_shm& shm, answer_ref ref, Change change) {
  int index = index_of(ref);
  if (index < 0) return false;
  auto cell = cell_at(shm, index);
  std::uint64_t word = cell.load();
  for (;;) {
    if (ticket_of(word) != ticket_of_ref(ref) || is_free(word)) return false;
    std::uint64_t next = change(word);
    if (next == word) return false;
    next = is_free(next) ? freed(next) : next & ~SLEEPER;
    if (cell.compare_exchange_weak(word, next)) break;
  }
  if (word & SLEEPER) futex_wake_all(sleep_word(shm, index));
  return true;
}

}  // namespace

void clear_answer_board(tape_shm& shm) {
  for (int index = 0; index < ANSWER_CELLS; ++index) {
    auto cell = cell_at(shm, index);
    cell.store(freed(cell.load()));
  }
}

answer_ref take_answer_cell(tape_shm& shm, pid_t owner, std::uint32_t& hint) {
  for (int looked = 0; looked < ANSWER_CELLS; ++looked) {
    int index = static_cast<int>((hint + static_cast<std::uint32_t>(looked)) % ANSWER_CELLS);
    auto cell = cell_at(shm, index);
    std::uint64_t word = cell.load(std::memory_order_relaxed);
    if (!is_free(word)) continue;
    std::uint64_t ticket = ticket_of(word) % TICKET_MASK + 1;  // never 0
    std::uint64_t taken = static_cast<std::uint64_t>(static_cast<std::uint32_t>(owner)) << OWNER_SHIFT |
                          ticket << TICKET_SHIFT | READER | ANSWERING;
    if (!cell.compare_exchange_strong(word, taken)) continue;
    hint = static_cast<std::uint32_t>(index + 1);
    return ref_of(index, taken);
  }
  return NO_ANSWER;
}

block_answer read_answer(const tape_shm& shm, answer_ref ref) {
  int index = index_of(ref);
  if (index < 0) return block_answer::refused;
  std::uint64_t word = std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(shm.answers.cell[index]))
                           .load(std::memory_order_acquire);
  // A cell that has left this use answers nothing more.
  if (ticket_of(word) != ticket_of_ref(ref) || is_free(word)) return block_answer::refused;
  switch (answer_of(word)) {
    case NO_ANSWER_YET: return block_answer::pending;
    case TAKEN: return block_answer::taken;
    default: return block_answer::refused;
  }
}

bool await_answer(tape_shm& shm, answer_ref ref, std::chrono::milliseconds timeout) {
  int index = index_of(ref);
  if (index < 0) return true;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto cell = cell_at(shm, index);
  std::uint64_t word = cell.load();
  for (;;) {
    // Nothing to wait for once the reader itself has let go of the cell.
    if (ticket_of(word) != ticket_of_ref(ref) || !(word & READER) || answer_of(word) != NO_ANSWER_YET)
      return true;
    // Marked before the sleep, so that whoever changes the word next wakes
    // this reader; a change in between makes the sleep return at once.
    if (!(word & SLEEPER) && !cell.compare_exchange_weak(word, word | SLEEPER)) continue;
    word |= SLEEPER;
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    futex_sleep(sleep_word(shm, index), static_cast<std::int32_t>(word), left);
    word = cell.load();
  }
}

void release_answer(tape_shm& shm, answer_ref ref) {
  change_cell(shm, ref, [](std::uint64_t word) { return word & ~READER; });
}

void withdraw_answer(tape_shm& shm, answer_ref ref) {
  change_cell(shm, ref, [](std::uint64_t word) { return word & ~(READER | ANSWERING); });
}

void post_answer(tape_shm& shm, answer_ref ref, bool taken) {
  change_cell(shm, ref, [taken](std::uint64_t word) {
    // An answer already written stays; and none comes from a side that is done.
    if (answer_of(word) != NO_ANSWER_YET || !(word & ANSWERING)) return word;
    return word | (taken ? TAKEN : REFUSED);
  });
}

void answering_done(tape_shm& shm, answer_ref ref) {
  change_cell(shm, ref, [](std::uint64_t word) { return word & ~ANSWERING; });
}

std::vector<ended_reader> release_answers_of_ended_links(
    tape_shm& shm, const std::function<bool(answer_ref)>& handed_over) {
  std::vector<ended_reader> ended;
  std::vector<pid_t> living;
  for (int index = 0; index < ANSWER_CELLS; ++index) {
    std::uint64_t word = cell_at(shm, index).load();
    if (!(word & READER)) continue;
    pid_t owner = owner_of(word);
    if (std::find(living.begin(), living.end(), owner) != living.end()) continue;
    auto found = std::find_if(ended.begin(), ended.end(), [&](const ended_reader& e) { return e.owner == owner; });
    if (found == ended.end()) {
      if (process_alive(owner)) {
        living.push_back(owner);
        continue;
      }
      found = ended.insert(ended.end(), {owner, 0});
    }
    answer_ref ref = ref_of(index, word);
    // Nothing will answer a block that was never handed over.
    std::uint64_t let_go = handed_over(ref) ? READER : READER | ANSWERING;
    if (change_cell(shm, ref, [let_go](std::uint64_t w) { return w & ~let_go; })) ++found->cells;
  }
  return ended;
}

}  // namespace tape
