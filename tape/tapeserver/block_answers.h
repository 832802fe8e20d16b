// The data path's account of the blocks whose senders wait for an answer:
// which drives hold a copy, and what each copy's write came to. A block is
// answered taken once a drive has written a copy whole, refused once every
// copy failed or none could be handed over; a block dropped on purpose
// (discard state, stream without association) is answered taken at once. The
// only copy of a block is answered by its drive task, unless the task ends
// first. The data path holds the block's answer cell for as long as it keeps
// the block here, so nothing else is ever answered through that cell
// meanwhile. Kept by the data path's thread alone.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tape/answer_cells.h"
#include "tape/shm_layout.h"

namespace tape {

class block_answers {
 public:
  // The block answered through this cell is being handed over.
  void begin(answer_ref block);
  // Drive d took a copy of it; writes_before: the drive's count of writes done
  // then; answered_by_drive: the drive task answers the sender itself.
  void copy_given(int d, answer_ref block, std::uint32_t writes_before, bool answered_by_drive);
  // Every copy is given; with none given, dropped_on_purpose decides the answer.
  void handed_over(tape_shm& shm, answer_ref block, bool dropped_on_purpose);
  // Whether drive d holds a copy whose write has not been accounted for.
  bool holds_copy(int d) const { return copies_[d].held; }
  // Whether the block answered through this cell is being handed over, or
  // has copies not yet accounted for.
  bool holds(answer_ref block) const;
  // Drive d has left DRV_WRITE_BLOCK, or its task has ended: accounts for its
  // copy. A drive task that answers its copy itself has done so before its
  // drive rests; for one that has ended, its count of writes answers.
  void write_ended(tape_shm& shm, int d, bool task_ended);

 private:
  struct copy {
    bool held = false;
    answer_ref block = NO_ANSWER;
    std::uint32_t writes_before = 0;
    bool answered_by_drive = false;
  };
  struct open_block {
    answer_ref block;
    int copies;         // given and not yet accounted for
    bool handing_over;  // more copies may follow
    bool written;       // a copy has been written whole
    bool answered;
  };
  open_block* find(answer_ref block);
  // Answers the block once it is decided, and forgets it (letting go of its
  // cell) once every copy is in.
  void settle(tape_shm& shm, open_block& block);

  std::array<copy, TS_MAX_DEVICES> copies_{};
  std::vector<open_block> open_;
};

}  // namespace tape
