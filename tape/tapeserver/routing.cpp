#include "routing.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "drive_lookup.h"
#include "tape/flags.h"
#include "tape/stream_slot.h"
#include "tape/tape_log.h"
#include "task_watch.h"

namespace tape {

namespace {

// How long the data path's thread sleeps at most between its looks at the tasks.
constexpr auto MASTER_WAIT_SLICE = std::chrono::milliseconds(100);

void write_ended(server_state& server, int d) {
  server.answers.write_ended(*server.shm, d, server.drive_task_ended[d].load());
}

void build_block(server_state& server, const stream_record& stream, int r, int d) {
  drive_record& drive = server.shm->drives[d];
  auto block_size = static_cast<std::uint32_t>(server.shm->master.tape_block_size);
  const std::uint32_t room = block_size - sizeof(data_block_header);
  std::uint32_t length = static_cast<std::uint32_t>(stream.length);
  if (length > room) {
    log_format(LOG_WARNING, "handle_data_block (sighandler) - block length too long: %u > %u",
               length + static_cast<std::uint32_t>(sizeof(data_block_header)), block_size);
    length = room;
  }
  data_block_header header{};
  std::memcpy(header.magic, data_block_magic, sizeof header.magic);
  header.sequence = stream.sequence;
  header.stream = static_cast<std::uint16_t>(r + 1);
  header.device = static_cast<std::uint16_t>(d);
  header.order_mark = 1;
  header.client_word = static_cast<std::uint16_t>(stream.client_word & 0xFFFF);
  header.data_length = length;
  std::memcpy(drive.data, &header, sizeof header);
  std::memcpy(drive.data + sizeof header, stream.data, length);
  std::memset(drive.data + sizeof header + length, BLOCK_FILL, room - length);
  drive.write_length = static_cast<std::int32_t>(block_size);
}

enum class offer { given, busy, missed };

// Builds the recorded block in drive record d from stream record r and
// requests its write, unless the drive is still writing an earlier block.
offer offer_block(server_state& server, int r, int d, const stream_handover& h) {
  drive_record& drive = server.shm->drives[d];
  {
    std::lock_guard lock(server.drive_locks[d]);
    std::int32_t state = load_flag(drive.state);
    if (state == DRV_WRITE_BLOCK) return offer::busy;
    // The copy the drive had before is accounted for on the same look at its
    // state that lets this one in, so it is never taken for this one's.
    write_ended(server, d);
    if (state != DRV_FILE_OPEN) {
      if (state == DRV_STOPPED)
        log_text(LOG_WARNING, "handle_data_block (sighandler) - data block ignored");
      else
        log_format(LOG_WARNING, "handle_data_block (sighandler) - driver in unexpected state %d.",
                   state);
      return offer::missed;
    }
    if (h.answer != NO_ANSWER)
      server.answers.copy_given(d, h.answer, drive.writes_done, h.write_answer != WRITE_REPORTED);
    build_block(server, server.shm->streams[r], r, d);
    drive.write_answer = h.write_answer;
    store_flag(state_flag(*server.shm, d), DRV_WRITE_BLOCK);
  }
  int error = 0;
  if (wakeup_driver(server, d, error) != 0)
    log_format(LOG_WARNING, "Unable to send signal to driver %d - error %d.", d, error);
  return offer::given;
}

// The client of each association group whose turn this block is, each
// group's turn moved on. Under the stream's lock, which is held only briefly,
// so the RPC service reading the stream never waits on the data path.
std::vector<std::int32_t> clients_for_block(server_state& server, int r) {
  std::lock_guard lock(server.stream_locks[r]);
  std::int32_t* groups = server.shm->streams[r].groups;
  std::vector<std::int32_t> clients;
  // The walk never leaves the 64 words, whatever they hold.
  int pos = 0;
  while (pos + 3 <= TS_GROUP_WORDS && groups[pos] == 1) {
    std::int32_t n = groups[pos + 1];
    if (n <= 0) {
      pos += 3;
      continue;
    }
    if (pos + 3 + n > TS_GROUP_WORDS) break;
    std::int32_t k = groups[pos + 2];
    if (k < 0 || k >= n) k = 0;
    groups[pos + 2] = (k + 1) % n;
    clients.push_back(groups[pos + 3 + k]);
    pos += 3 + n;
  }
  return clients;
}

void start_handover(server_state& server, int r) {
  stream_handover& h = server.handovers[r];
  std::vector<std::int32_t> clients = clients_for_block(server, r);
  h.active = true;
  h.answer = slot_answer(server.shm->streams[r]);
  h.associated = !clients.empty();
  // The drive that holds the only copy answers the sender itself; copies in
  // several drives are answered here once the first is written.
  h.write_answer = h.answer == NO_ANSWER ? WRITE_UNANSWERED
                   : clients.size() == 1 ? h.answer
                                         : WRITE_REPORTED;
  if (h.answer != NO_ANSWER) server.answers.begin(h.answer);
  h.waiting.clear();
  for (std::int32_t client : clients) h.waiting.push_back({client, -1});
}

// Whether the member's copy can move on: its drive is no longer busy.
bool member_can_move(const server_state& server, const stream_handover::member& m) {
  return m.drive < 0 || load_flag(server.shm->drives[m.drive].state) != DRV_WRITE_BLOCK;
}

void count_block(server_state& server, int r) {
  std::lock_guard lock(server.stream_locks[r]);
  stream_record& stream = server.shm->streams[r];
  stream.blocks += 1;
  stream.bytes += static_cast<std::uint32_t>(server.shm->master.tape_block_size);
  stream.sequence += 1;
  if (stream.blocks % RATE_UPDATE_BLOCKS == 0) update_stream_rate(stream);
}

void release_block(server_state& server, int r) {
  server.handovers[r].active = false;
  count_block(server, r);
  free_slot(*server.shm, r);
}

// Drive d holds a copy whose write has ended and is not yet accounted for.
bool copy_write_ended(const server_state& server, int d) {
  return server.answers.holds_copy(d) && load_flag(server.shm->drives[d].state) != DRV_WRITE_BLOCK;
}

// Accounts for the copies whose writes have ended since the last look.
void account_for_writes(server_state& server) {
  for (int d = 0; d < TS_MAX_DEVICES; ++d)
    if (copy_write_ended(server, d)) write_ended(server, d);
}

}  // namespace

bool handle_data_block(server_state& server, int r) {
  stream_handover& h = server.handovers[r];
  if (!h.active) start_handover(server, r);
  auto& waiting = h.waiting;
  for (auto m = waiting.begin(); m != waiting.end();) {
    m->drive = check_clientID(server, m->client);
    if (m->drive < 0) {
      log_text(LOG_WARNING, "handle_data_block (sighandler) - failure in check_clientID");
      m = waiting.erase(m);
      continue;
    }
    offer o = offer_block(server, r, m->drive, h);
    if (o == offer::busy) {
      // Asked to be woken, then looked at once more: a write that ended in
      // between is not waited for.
      await_drive(*server.shm, m->drive);
      o = offer_block(server, r, m->drive, h);
    }
    m = o == offer::busy ? m + 1 : waiting.erase(m);
  }
  if (!waiting.empty()) return false;
  // A stream without association drops its blocks on purpose.
  if (h.answer != NO_ANSWER) server.answers.handed_over(*server.shm, h.answer, !h.associated);
  return true;
}

void update_stream_rate(stream_record& stream) {
  auto now = static_cast<std::int32_t>(std::time(nullptr));
  auto elapsed = static_cast<std::uint32_t>(now - stream.rate_seconds);
  stream.rate = elapsed ? (stream.bytes - stream.bytes_at_rate) / elapsed : 0;
  stream.bytes_at_rate = stream.bytes;
  stream.rate_seconds = now;
  stream.rate_microseconds = 0;
}

namespace {

void handle_ready_blocks(server_state& server) {
  account_for_writes(server);
  for (int r = 0; r < TS_MAX_STREAMS; ++r) {
    if (!slot_ready(server.shm->streams[r])) continue;
    // A hand-over under way goes on whatever the state has become since.
    if (!server.handovers[r].active && load_flag(server.shm->master.ts_state) == TS_DISCARD) {
      answer_ref answer = slot_answer(server.shm->streams[r]);
      if (answer != NO_ANSWER) {
        post_answer(*server.shm, answer, true);  // discarded on purpose
        answering_done(*server.shm, answer);
      }
      release_block(server, r);
    } else if (handle_data_block(server, r)) {
      release_block(server, r);
    }
  }
}

bool work_waiting(const server_state& server) {
  for (int r = 0; r < TS_MAX_STREAMS; ++r) {
    if (!slot_ready(server.shm->streams[r])) continue;
    const stream_handover& h = server.handovers[r];
    if (!h.active) return true;
    for (const auto& m : h.waiting)
      if (member_can_move(server, m)) return true;
  }
  for (int d = 0; d < TS_MAX_DEVICES; ++d)
    if (copy_write_ended(server, d)) return true;
  return false;
}

}  // namespace

void sighandler(server_state& server, int signal) {
  log_format(LOG_TRACE, "received signal %d.", signal);
  handle_ready_blocks(server);
}

void master_event_thread(server_state& server, torva::Event& master) {
  // Blocks flow from a wake-up on until none comes for a while.
  bool flowing = false;
  while (!server.stopping.load()) {
    if (flowing) flowing = look_for([&] { return work_waiting(server); });
    if (flowing) {
      master.wait(std::chrono::milliseconds(0));  // the wake-up that announced it
      handle_ready_blocks(server);
    } else {
      switch (master.wait(MASTER_WAIT_SLICE)) {
        case torva::WaitResult::signaled:
          sighandler(server, 1);
          flowing = true;
          break;
        case torva::WaitResult::timeout:
          // A drive found failed by the task watch frees the blocks waiting for it.
          if (work_waiting(server)) handle_ready_blocks(server);
          break;
        case torva::WaitResult::failed:
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          break;
      }
    }
    // A task found ended leaves its copies unwritten: their blocks are answered now.
    watch_tasks(server);
    account_for_writes(server);
  }
}

}  // namespace tape
