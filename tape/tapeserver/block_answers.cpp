#include "block_answers.h"

#include <algorithm>
#include <atomic>

namespace tape {

block_answers::open_block* block_answers::find(answer_ref block) {
  for (open_block& b : open_)
    if (b.block == block) return &b;
  return nullptr;
}

bool block_answers::holds(answer_ref block) const {
  return std::any_of(open_.begin(), open_.end(), [block](const open_block& b) { return b.block == block; });
}

void block_answers::begin(answer_ref block) { open_.push_back({block, 0, true, false, false}); }

void block_answers::copy_given(int d, answer_ref block, std::uint32_t writes_before,
                               bool answered_by_drive) {
  open_block* b = find(block);
  if (!b) return;
  ++b->copies;
  copies_[d] = {true, block, writes_before, answered_by_drive};
}

void block_answers::handed_over(tape_shm& shm, answer_ref block, bool dropped_on_purpose) {
  open_block* b = find(block);
  if (!b) return;
  b->handing_over = false;
  if (b->copies == 0 && dropped_on_purpose) b->written = true;
  settle(shm, *b);
}

void block_answers::write_ended(tape_shm& shm, int d, bool task_ended) {
  copy& c = copies_[d];
  if (!c.held) return;
  c.held = false;
  open_block* b = find(c.block);
  if (!b) return;
  --b->copies;
  // Counted by the drive task before the state that ended the write.
  std::uint32_t writes = std::atomic_ref<std::uint32_t>(shm.drives[d].writes_done)
                             .load(std::memory_order_acquire);
  if (writes == c.writes_before + 1) b->written = true;
  // A task that ended may or may not have answered first; a second answer to
  // the same cell changes nothing.
  if (c.answered_by_drive && !task_ended) b->answered = true;
  settle(shm, *b);
}

void block_answers::settle(tape_shm& shm, open_block& block) {
  bool all_in = !block.handing_over && block.copies == 0;
  // One copy written whole is enough to answer; the others are still counted.
  if (!block.answered && (block.written || all_in)) {
    post_answer(shm, block.block, block.written);
    block.answered = true;
  }
  if (!all_in) return;
  answering_done(shm, block.block);
  open_.erase(open_.begin() + (&block - open_.data()));
}

}  // namespace tape
