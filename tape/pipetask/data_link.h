// Placing received blocks into the stream records of the tape shared memory.
#pragma once

#include <cstdint>

#include "tape/shm_layout.h"

namespace tape {

// How long a block waits for its stream's previous block to be taken.
constexpr int SLOT_WAIT_MILLISECONDS = 10000;

// -1 for a stream number above 4 (refused), 1 for stream 0 (dropped), else 0
// (handed over, or dropped and logged when the server is halted, the stream
// not associated or its previous block still waiting).
int data_transfer(tape_shm& shm, unsigned stream, const std::uint8_t client_word[2],
                  const std::uint8_t* data, std::int32_t length);

}  // namespace tape
