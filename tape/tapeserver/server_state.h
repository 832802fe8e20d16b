// What the tape server keeps while it runs: its settings, the shared memory,
// the capability table and the locks that keep its two threads (RPC service
// and data path) from interleaving their writes to one drive or one stream.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "block_answers.h"
#include "handover.h"
#include "tape/shm_layout.h"
#include "tape/tape_shm.h"
#include "torva/sync.h"

namespace tape {

// A claim's token: two 32-bit words in host order (0, time of the claim, or
// a later second where that one was taken).
struct ts_capability_words {
  std::uint32_t word[2];
  bool in_use() const { return word[0] != 0 || word[1] != 0; }
  bool operator==(const ts_capability_words&) const = default;
};
static_assert(sizeof(ts_capability_words) == 8);

constexpr int TS_CAPABILITIES = 32;
using capability_table = std::array<ts_capability_words, TS_CAPABILITIES>;
static_assert(sizeof(capability_table) == 256);

struct link_entry {
  bool in_use = false;
  pid_t pid = 0;
  std::int32_t stream_word = 0;
  std::string program = "PipeTask";
  torva::Event event;
};

struct server_settings {
  std::int32_t reporting_mask;
  std::int32_t logging_mask;
  std::string file_path_base;
  std::int32_t data_buffer_size;  // bytes
  std::int32_t tape_block_size;   // bytes
  std::int32_t disc_file_size;    // bytes; 0x7FFFFFFF: no limit
};

struct server_state {
  int port = DEFAULT_TS_PORT;
  int key = DEFAULT_TS_PORT;
  std::string config_directory;
  tape_shm* shm = nullptr;
  server_settings settings{};

  // The RPC thread's copies; the master area carries ts_state to the tasks.
  std::int32_t ts_state = TS_HALTED;
  std::int32_t run_number = 1;
  capability_table capabilities{};
  // The second word of the capability issued last.
  std::uint32_t last_capability = 0;

  std::array<torva::Event, TS_MAX_DEVICES> wake_events;
  std::array<link_entry, TS_MAX_LINKS> links;

  // Held for "check state, write payload, write request" on one drive record,
  // and for reading or writing one stream record's associations and counters.
  // The data path never waits for a drive, with or without them.
  mutable std::array<std::mutex, TS_MAX_DEVICES> drive_locks;
  mutable std::array<std::mutex, TS_MAX_STREAMS> stream_locks;

  // Set by the data path once a drive task has ended: no drive of that
  // device is woken any more.
  std::array<std::atomic<bool>, TS_MAX_DEVICES> drive_task_ended{};
  // Ends the data path's thread and its waits.
  std::atomic<bool> stopping{false};

  // The data path's own.
  block_answers answers;
  std::array<stream_handover, TS_MAX_STREAMS> handovers;
  std::array<bool, TS_MAX_LINKS> link_task_ended{};
  std::chrono::steady_clock::time_point tasks_checked{};
};

}  // namespace tape
