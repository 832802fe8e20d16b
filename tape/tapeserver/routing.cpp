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

namespace tape {

namespace {

constexpr auto DRIVE_BUSY_WAIT = std::chrono::milliseconds(1000);

void wait_driver_idle(server_state& server, int d) {
  wait_flag_while(server.shm->drives[d].state, DRV_WRITE_BLOCK, DRIVE_BUSY_WAIT);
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
  std::memcpy(header.magic, "QUBEDATA", sizeof header.magic);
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

}  // namespace

bool give_block_to_drive(server_state& server, int r, int d) {
  drive_record& drive = server.shm->drives[d];
  if (load_flag(drive.state) == DRV_WRITE_BLOCK) wait_driver_idle(server, d);
  {
    std::lock_guard lock(server.drive_locks[d]);
    std::int32_t state = load_flag(drive.state);
    if (state == DRV_FILE_OPEN) {
      build_block(server, server.shm->streams[r], r, d);
      store_flag(drive.state, DRV_WRITE_BLOCK);
    } else if (state == DRV_WRITE_BLOCK || state == DRV_STOPPED) {
      log_text(LOG_WARNING, "handle_data_block (sighandler) - data block ignored");
      return false;
    } else {
      log_format(LOG_WARNING, "handle_data_block (sighandler) - driver in unexpected state %d.",
                 state);
      return false;
    }
  }
  int error = 0;
  if (wakeup_driver(server, d, error) != 0)
    log_format(LOG_WARNING, "Unable to send signal to driver %d - error %d.", d, error);
  return true;
}

namespace {

// The client of each association group whose turn this block is, each
// group's turn moved on. Under the stream's lock, which is never held while a
// drive is waited for, so the RPC service reading the stream never waits on
// the data path.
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

void count_block(server_state& server, int r) {
  std::lock_guard lock(server.stream_locks[r]);
  stream_record& stream = server.shm->streams[r];
  stream.blocks += 1;
  stream.bytes += static_cast<std::uint32_t>(server.shm->master.tape_block_size);
  stream.sequence += 1;
  if (stream.blocks % RATE_UPDATE_BLOCKS == 0) update_stream_rate(stream);
}

}  // namespace

void handle_data_block(server_state& server, int r) {
  for (std::int32_t client : clients_for_block(server, r)) {
    int d = check_clientID(server, client);
    if (d < 0)
      log_text(LOG_WARNING, "handle_data_block (sighandler) - failure in check_clientID");
    else
      give_block_to_drive(server, r, d);
  }
}

void update_stream_rate(stream_record& stream) {
  auto now = static_cast<std::int32_t>(std::time(nullptr));
  auto elapsed = static_cast<std::uint32_t>(now - stream.rate_seconds);
  stream.rate = elapsed ? (stream.bytes - stream.bytes_at_rate) / elapsed : 0;
  stream.bytes_at_rate = stream.bytes;
  stream.rate_seconds = now;
  stream.rate_microseconds = 0;
}

void sighandler(server_state& server, int signal) {
  log_format(LOG_TRACE, "received signal %d.", signal);
  for (int r = 0; r < TS_MAX_STREAMS; ++r) {
    stream_record& stream = server.shm->streams[r];
    if (!slot_ready(stream)) continue;
    if (load_flag(server.shm->master.ts_state) != TS_DISCARD) handle_data_block(server, r);
    count_block(server, r);
    free_slot(stream);
  }
}

void master_event_thread(server_state& server, torva::Event& master,
                         const std::atomic<bool>* stop) {
  torva::Timeout slice;
  if (stop) slice = std::chrono::milliseconds(20);
  while (!stop || !stop->load()) {
    switch (master.wait(slice)) {
      case torva::WaitResult::signaled:
        sighandler(server, 1);
        break;
      case torva::WaitResult::timeout:
        break;
      case torva::WaitResult::failed:
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        break;
    }
  }
}

}  // namespace tape
