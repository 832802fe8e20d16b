#include "block_answers.h"

#include <atomic>

#include "tape/stream_slot.h"

namespace tape {

block_answers::open_block* block_answers::find(int r, std::uint32_t sequence) {
  for (open_block& b : open_)
    if (b.r == r && b.sequence == sequence) return &b;
  return nullptr;
}

void block_answers::begin(int r, std::uint32_t sequence) {
  open_.push_back({r, sequence, 0, true, false, false});
}

void block_answers::copy_given(int d, int r, std::uint32_t sequence, std::uint32_t writes_before,
                               bool answered_by_drive) {
  open_block* block = find(r, sequence);
  if (!block) return;
  ++block->copies;
  copies_[d] = {true, r, sequence, writes_before, answered_by_drive};
}

void block_answers::handed_over(tape_shm& shm, int r, std::uint32_t sequence,
                                bool dropped_on_purpose) {
  open_block* block = find(r, sequence);
  if (!block) return;
  block->handing_over = false;
  if (block->copies == 0 && dropped_on_purpose) block->written = true;
  settle(shm, *block);
}

void block_answers::write_ended(tape_shm& shm, int d, bool task_ended) {
  copy& c = copies_[d];
  if (!c.held) return;
  c.held = false;
  open_block* block = find(c.r, c.sequence);
  if (!block) return;
  --block->copies;
  // Counted by the drive task before the state that ended the write.
  std::uint32_t writes = std::atomic_ref<std::uint32_t>(shm.drives[d].writes_done)
                             .load(std::memory_order_acquire);
  if (writes == c.writes_before + 1) block->written = true;
  if (c.answered_by_drive && !task_ended) block->answered = true;
  settle(shm, *block);
}

void block_answers::settle(tape_shm& shm, open_block& block) {
  bool all_in = !block.handing_over && block.copies == 0;
  // One copy written whole is enough to answer; the others are still counted.
  if (!block.answered && (block.written || all_in)) {
    post_answer(shm, block.r, block.sequence, block.written);
    block.answered = true;
  }
  if (all_in) open_.erase(open_.begin() + (&block - open_.data()));
}

}  // namespace tape
