#include "tape/answer_cells.h"

#include <atomic>

#include "tape/flags.h"

namespace tape {

namespace {

enum cell_state : std::uint64_t { FREE = 0, PENDING = 1, ABANDONED = 2, TAKEN = 3, REFUSED = 4 };

constexpr std::uint64_t STATE_MASK = 7;
constexpr int TICKET_SHIFT = 8;
constexpr std::uint64_t TICKET_MASK = (1u << 22) - 1;
constexpr int OWNER_SHIFT = 32;
constexpr int INDEX_BITS = 9;
constexpr answer_ref INDEX_MASK = (1 << INDEX_BITS) - 1;
static_assert(ANSWER_CELLS <= (1 << INDEX_BITS));
static_assert((TICKET_MASK << INDEX_BITS | INDEX_MASK) <= 0x7FFFFFFF, "a reference is a positive int32");

cell_state state_of(std::uint64_t word) { return static_cast<cell_state>(word & STATE_MASK); }
std::uint32_t ticket_of(std::uint64_t word) {
  return static_cast<std::uint32_t>((word >> TICKET_SHIFT) & TICKET_MASK);
}
pid_t owner_of(std::uint64_t word) { return static_cast<pid_t>(word >> OWNER_SHIFT); }

std::uint64_t cell_word(cell_state state, std::uint32_t ticket, pid_t owner) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(owner)) << OWNER_SHIFT |
         static_cast<std::uint64_t>(ticket & TICKET_MASK) << TICKET_SHIFT | state;
}
// The same use of the cell in another state.
std::uint64_t now_in(std::uint64_t word, cell_state state) { return (word & ~STATE_MASK) | state; }

std::atomic_ref<std::uint64_t> cell_at(tape_shm& shm, int index) {
  return std::atomic_ref<std::uint64_t>(shm.answers.cell[index]);
}

// The cell a reference names, or -1 for a reference that names none.
int index_of(answer_ref ref) {
  int index = ref & INDEX_MASK;
  return ref > 0 && index < ANSWER_CELLS ? index : -1;
}
std::uint32_t ticket_of_ref(answer_ref ref) { return static_cast<std::uint32_t>(ref) >> INDEX_BITS; }

// Moves the cell ref names from its state to change(state), for as long as
// it is that use of the cell; change returns the state unchanged to leave it.
template <class Change>
bool change_cell(tape_shm& shm, answer_ref ref, Change change) {
  int index = index_of(ref);
  if (index < 0) return false;
  auto cell = cell_at(shm, index);
  std::uint64_t word = cell.load();
  for (;;) {
    if (ticket_of(word) != ticket_of_ref(ref) || state_of(word) == FREE) return false;
    cell_state next = change(state_of(word));
    if (next == state_of(word)) return false;
    std::uint64_t to = next == FREE ? cell_word(FREE, ticket_of(word), 0) : now_in(word, next);
    if (cell.compare_exchange_weak(word, to)) return true;
  }
}

}  // namespace

answer_ref take_answer_cell(tape_shm& shm, pid_t owner, std::uint32_t& hint) {
  for (int looked = 0; looked < ANSWER_CELLS; ++looked) {
    int index = static_cast<int>((hint + static_cast<std::uint32_t>(looked)) % ANSWER_CELLS);
    auto cell = cell_at(shm, index);
    std::uint64_t word = cell.load(std::memory_order_relaxed);
    if (state_of(word) != FREE) continue;
    std::uint32_t ticket = ticket_of(word) % TICKET_MASK + 1;  // never 0
    if (!cell.compare_exchange_strong(word, cell_word(PENDING, ticket, owner))) continue;
    hint = static_cast<std::uint32_t>(index + 1);
    return static_cast<answer_ref>(ticket << INDEX_BITS) | index;
  }
  return NO_ANSWER;
}

block_answer read_answer(const tape_shm& shm, answer_ref ref) {
  int index = index_of(ref);
  if (index < 0) return block_answer::refused;
  std::uint64_t word = std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(shm.answers.cell[index]))
                           .load(std::memory_order_acquire);
  // A cell taken from its data link (one found ended) answers nothing more.
  if (ticket_of(word) != ticket_of_ref(ref)) return block_answer::refused;
  switch (state_of(word)) {
    case PENDING:
    case ABANDONED: return block_answer::pending;
    case TAKEN: return block_answer::taken;
    default: return block_answer::refused;
  }
}

void release_answer(tape_shm& shm, answer_ref ref) {
  change_cell(shm, ref, [](cell_state) { return FREE; });
}

void abandon_answer(tape_shm& shm, answer_ref ref) {
  change_cell(shm, ref, [](cell_state s) { return s == PENDING ? ABANDONED : FREE; });
}

std::int32_t answers_raised(const tape_shm& shm) { return load_flag(shm.answers.raised); }

void wait_for_answers(tape_shm& shm, std::int32_t raised, std::chrono::milliseconds timeout) {
  wait_flag_while(raised_flag(shm), raised, timeout);
}

void post_answer(tape_shm& shm, answer_ref ref, bool taken) {
  cell_state answer = taken ? TAKEN : REFUSED;
  bool changed = change_cell(shm, ref, [answer](cell_state s) {
    if (s == PENDING) return answer;
    return s == ABANDONED ? FREE : s;  // an answer already written stays
  });
  if (changed) raise_flag(raised_flag(shm));
}

int free_answer_cells_of(tape_shm& shm, pid_t owner) {
  int freed = 0;
  for (int index = 0; index < ANSWER_CELLS; ++index) {
    auto cell = cell_at(shm, index);
    for (std::uint64_t word = cell.load(); state_of(word) != FREE && owner_of(word) == owner;) {
      if (cell.compare_exchange_weak(word, cell_word(FREE, ticket_of(word), 0))) {
        ++freed;
        break;
      }
    }
  }
  return freed;
}

}  // namespace tape
