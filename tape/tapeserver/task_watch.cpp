#include "task_watch.h"

#include "tape/answer_cells.h"
#include "tape/dvx_status.h"
#include "tape/flags.h"
#include "tape/stream_slot.h"
#include "tape/tape_log.h"
#include "tape/tape_shm.h"
#include "tape/text_fields.h"

namespace tape {

namespace {

constexpr auto WATCH_INTERVAL = std::chrono::milliseconds(250);

// The drive record shows the failure to its client; a record that is free,
// or being allocated or deallocated, is left to the handler at work on it.
void mark_drive_failed(server_state& server, int d, pid_t pid) {
  std::lock_guard lock(server.drive_locks[d]);
  drive_record& drive = server.shm->drives[d];
  std::int32_t state = load_flag(drive.state);
  if (state == DRV_FREE || state == DRV_ALLOCATE || state == DRV_DEALLOCATE) return;
  std::string text = format_text("The drive task (pid %d) has ended.", static_cast<int>(pid));
  drive.message_length = static_cast<std::int32_t>(put_text_capped(drive.message, text));
  drive.result = static_cast<std::int32_t>(DVX_SYSTEM_ERROR);
  store_flag(state_flag(*server.shm, d), DRV_STOPPED);
}

void watch_links(server_state& server) {
  for (int i = 0; i < TS_MAX_LINKS; ++i) {
    const link_entry& link = server.links[i];
    if (!link.in_use || link.pid <= 0 || server.link_task_ended[i] || process_alive(link.pid))
      continue;
    server.link_task_ended[i] = true;
    log_message(LOG_WARNING,
                format_text("Data link task %d (pid %d) has ended: TCP port %d takes no more data.",
                            i, static_cast<int>(link.pid), server.port + 100 + i));
  }
}

// Whether the block answered through this cell is in a stream slot or at the
// data path: then the data path answers it and frees the cell after.
bool handed_over(const server_state& server, answer_ref answer) {
  if (server.answers.holds(answer)) return true;
  for (const stream_record& stream : server.shm->streams)
    if (slot_ready(stream) && slot_answer(stream) == answer) return true;
  return false;
}

// The answer cells of every data link that has ended, whoever started it (the
// owners the cells name, not only this server's links): nobody reads those
// answers any more.
void release_answers_of_ended_readers(server_state& server) {
  auto ended = release_answers_of_ended_links(
      *server.shm, [&](answer_ref answer) { return handed_over(server, answer); });
  for (const ended_reader& e : ended)
    log_format(LOG_WARNING, "Data link pid %d has ended: the answers of its %d blocks are given up.",
               static_cast<int>(e.owner), e.cells);
}

void free_abandoned_slots(server_state& server) {
  for (int r = 0; r < TS_MAX_STREAMS; ++r) {
    pid_t filler = slot_filler(server.shm->streams[r]);
    if (filler == 0 || process_alive(filler) || !reclaim_slot(*server.shm, r, filler)) continue;
    log_format(LOG_WARNING, "Stream %d: the block data link pid %d was writing is dropped.", r + 1,
               static_cast<int>(filler));
  }
}

}  // namespace

bool drive_task_alive(const server_state& server, int d) {
  return process_alive(server.shm->devices[d].driver_pid);
}

void drive_task_ended(server_state& server, int d) {
  if (server.drive_task_ended[d].exchange(true)) return;
  pid_t pid = server.shm->devices[d].driver_pid;
  log_message(LOG_WARNING, format_text("Drive task of device %s (pid %d) has ended.",
                                       field_text(server.shm->devices[d].device_name).c_str(),
                                       static_cast<int>(pid)));
  mark_drive_failed(server, d, pid);
}

void watch_tasks(server_state& server) {
  auto now = std::chrono::steady_clock::now();
  if (now - server.tasks_checked < WATCH_INTERVAL) return;
  server.tasks_checked = now;
  for (int d = 0; d < TS_MAX_DEVICES; ++d)
    if (server.shm->devices[d].driver_pid > 0 && !server.drive_task_ended[d] &&
        !drive_task_alive(server, d))
      drive_task_ended(server, d);
  watch_links(server);
  free_abandoned_slots(server);
  release_answers_of_ended_readers(server);
}

}  // namespace tape
