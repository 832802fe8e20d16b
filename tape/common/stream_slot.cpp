#include "tape/stream_slot.h"

#include <unistd.h>

#include "tape/flags.h"

namespace tape {

bool claim_slot(stream_record& stream, std::chrono::milliseconds timeout) {
  return claim_flag(stream.ready, SLOT_FREE, -static_cast<std::int32_t>(::getpid()), timeout);
}

void mark_slot_ready(stream_record& stream) { store_flag(stream.ready, SLOT_READY); }

bool slot_ready(const stream_record& stream) { return load_flag(stream.ready) == SLOT_READY; }

void free_slot(stream_record& stream) { store_flag(stream.ready, SLOT_FREE); }

}  // namespace tape
