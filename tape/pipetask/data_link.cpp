#include "data_link.h"

#include <cstdio>
#include <cstring>

#include "tape/flags.h"
#include "tape/stream_slot.h"
#include "tape/tape_log.h"
#include "tape/tape_shm.h"

namespace tape {

namespace {

void spin() {
  static const char wheel[] = {'-', '\\', '|', '/'};
  static unsigned position = 0;
  std::printf("\b%c", wheel[position++ % 4]);
  std::fflush(stdout);
}

transfer_result transfer_block(tape_shm& shm, unsigned stream, const std::uint8_t client_word[2],
                               const std::uint8_t* data, std::int32_t length, bool answer_wanted) {
  std::int32_t ts_state = load_flag(shm.master.ts_state);
  if (ts_state == TS_HALTED) {
    log_text(LOG_INFO, "data_transfer - data received while TS halted");
    return {};
  }
  const int index = static_cast<int>(stream) - 1;
  stream_record& r = shm.streams[index];
  if (load_flag(r.associated) == 0 && ts_state != TS_DISCARD) {
    log_text(LOG_INFO, "data_transfer - data received for disabled stream");
    return {};
  }
  if (!claim_slot(shm, index, std::chrono::milliseconds(SLOT_WAIT_MILLISECONDS))) {
    log_text(LOG_WARNING, "data_transfer - data block skipped");
    // No drive has it: a sender waiting for the answer must not take it as recorded.
    return {-1};
  }
  // Copied whatever the state: the tape server decides what reaches a drive.
  std::memcpy(r.data, data, static_cast<std::size_t>(length));
  r.length = length;
  r.client_word = 0;
  std::memcpy(&r.client_word, client_word, 2);
  transfer_result handed{0, answer_wanted, claimed_sequence(r)};
  mark_slot_ready(shm, index, answer_wanted);
  wakeup_master();
  if (level_enabled(LOG_SPINNER)) spin();
  return handed;
}

}  // namespace

transfer_result data_transfer(tape_shm& shm, unsigned stream, const std::uint8_t client_word[2],
                              const std::uint8_t* data, std::int32_t length, bool answer_wanted) {
  if (stream > TS_MAX_STREAMS) {
    log_text(LOG_WARNING, "data_transfer - invalid stream number");
    return {-1};
  }
  if (stream == 0) return {1};
  return transfer_block(shm, stream, client_word, data, length, answer_wanted);
}

}  // namespace tape
