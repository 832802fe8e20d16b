// Placing received blocks into the stream records of the tape shared memory.
#pragma once

#include <cstdint>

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
  // Handed over with its answer to come from the tape server, for the block
  // with this sequence number.
  bool answer_pending = false;
  std::uint32_t sequence = 0;
};

// answer_wanted: the sender waits for the block's acknowledgement, so the
// tape server is asked to answer it once a drive has written it.
transfer_result data_transfer(tape_shm& shm, unsigned stream, const std::uint8_t client_word[2],
                              const std::uint8_t* data, std::int32_t length, bool answer_wanted);

}  // namespace tape
