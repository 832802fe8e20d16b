// Placing received blocks into the stream records of the tape shared memory.
#pragma once

#include <cstdint>

#include "tape/answer_cells.h"
#include "tape/shm_layout.h"

namespace tape {

// How long a block waits for its stream's previous block to be taken.
constexpr int SLOT_WAIT_MILLISECONDS = 10000;

// What became of a block.
struct transfer_result {
  // -1 refused: a stream number above 4, or the stream's previous block still
  // waiting after the wait (the block was dropped and logged); 1 for stream 0
  // (dropped); else 0: handed over, or dropped and logged because the server
  // is halted or the stream not associated.
  int result = 0;
  // Handed over with its answer to come through this cell.
  answer_ref answer = NO_ANSWER;
};

// The data link's side of the hand-over; cells are looked for from where the
// last one was found.
class data_link {
 public:
  explicit data_link(tape_shm& shm) : shm_(shm) {}
  // answer_wanted: the sender waits for the block's acknowledgement, so the
  // block is handed over with an answer cell of its own.
  transfer_result data_transfer(unsigned stream, const std::uint8_t client_word[2],
                                const std::uint8_t* data, std::int32_t length, bool answer_wanted);

 private:
  transfer_result transfer_block(unsigned stream, const std::uint8_t client_word[2],
                                 const std::uint8_t* data, std::int32_t length, bool answer_wanted);
  answer_ref take_cell();

  tape_shm& shm_;
  std::uint32_t cell_hint_ = 0;
};

}  // namespace tape
