#include "data_link.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "tape/flags.h"
#include "tape/stream_slot.h"
#include "tape/tape_log.h"
#include "tape/tape_shm.h"
#include "torva/process.h"

namespace tape {

namespace {

void spin() {
  static const char wheel[] = {'-', '\\', '|', '/'};
  static unsigned position = 0;
  std::printf("\b%c", wheel[position++ % 4]);
  std::fflush(stdout);
}

}  // namespace

// The cells outnumber what the data links may owe together, so one is
// missing only where more data links than the tape server starts share its
// memory: such a block waits as long as for its stream's slot.
answer_ref data_link::take_cell() {
  const pid_t self = torva::currentProcessId();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SLOT_WAIT_MILLISECONDS);
  for (;;) {
    answer_ref cell = take_answer_cell(shm_, self, cell_hint_);
    if (cell != NO_ANSWER || std::chrono::steady_clock::now() >= deadline) return cell;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

transfer_result data_link::transfer_block(unsigned stream, const std::uint8_t client_word[2],
                                          const std::uint8_t* data, std::int32_t length,
                                          bool answer_wanted) {
  std::int32_t ts_state = load_flag(shm_.master.ts_state);
  if (ts_state == TS_HALTED) {
    log_text(LOG_INFO, "data_transfer - data received while TS halted");
    return {};
  }
  const int index = static_cast<int>(stream) - 1;
  stream_record& r = shm_.streams[index];
  if (load_flag(r.associated) == 0 && ts_state != TS_DISCARD) {
    log_text(LOG_INFO, "data_transfer - data received for disabled stream");
    return {};
  }
  answer_ref answer = answer_wanted ? take_cell() : NO_ANSWER;
  if ((answer_wanted && answer == NO_ANSWER) ||
      !claim_slot(shm_, index, std::chrono::milliseconds(SLOT_WAIT_MILLISECONDS))) {
    if (answer != NO_ANSWER) withdraw_answer(shm_, answer);
    log_text(LOG_WARNING, "data_transfer - data block skipped");
    // No drive has it: a sender waiting for the answer must not take it as recorded.
    return {-1};
  }
  // Copied whatever the state: the tape server decides what reaches a drive.
  std::memcpy(r.data, data, static_cast<std::size_t>(length));
  r.length = length;
  r.client_word = 0;
  std::memcpy(&r.client_word, client_word, 2);
  mark_slot_ready(shm_, index, answer);
  wakeup_master();
  if (level_enabled(LOG_SPINNER)) spin();
  return {0, answer};
}

transfer_result data_link::data_transfer(unsigned stream, const std::uint8_t client_word[2],
                                         const std::uint8_t* data, std::int32_t length,
                                         bool answer_wanted) {
  if (stream > TS_MAX_STREAMS) {
    log_text(LOG_WARNING, "data_transfer - invalid stream number");
    return {-1};
  }
  if (stream == 0) return {1};
  return transfer_block(stream, client_word, data, length, answer_wanted);
}

}  // namespace tape
