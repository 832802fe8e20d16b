// The hand-over of a block through a stream record's slot. A data link task
// claims the free slot in one step (ready 0 -> minus its process id), so two
// tasks feeding one stream never write the same record; it writes the block,
// marks it ready (1) and wakes the tape server, which acts on a ready slot
// only and frees it (0) once the block has gone on to the drives.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>

#include "tape/shm_layout.h"

namespace tape {

constexpr std::int32_t SLOT_FREE = 0;
constexpr std::int32_t SLOT_READY = 1;

// Data link: claims the slot for this process, waiting at most timeout for
// it to be free; false when it stays taken.
bool claim_slot(stream_record& stream, std::chrono::milliseconds timeout);

// Data link: the claimed slot's block is written.
void mark_slot_ready(stream_record& stream);

// Tape server: whether a block waits in the slot.
bool slot_ready(const stream_record& stream);

// Tape server: the block has been passed on.
void free_slot(stream_record& stream);

}  // namespace tape
