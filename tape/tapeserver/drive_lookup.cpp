/*
 * Maps clients and capabilities to drive records and signals the drive tasks. Both searches lock
 * one drive at a time and let go before returning, so an index found here may already be out of
 * date: drive_request, for one, locks the drive again and checks its state before writing a
 * request.
 */
#include "drive_lookup.h"

#include <cerrno>
#include <cstring>

#include "tape/flags.h"

namespace tape {

int check_clientID(const server_state& server, std::int32_t client_id) {
  for (int d = 0; d < TS_MAX_DEVICES; ++d) {
    const drive_record& drive = server.shm->drives[d];
    // Under the drive's lock: an allocation may be rewriting the record.
    std::lock_guard lock(server.drive_locks[d]);
    if (load_flag(drive.state) > 0 && drive.client_id == client_id) return d;
  }
  return -1;
}

bool capability_holds_drive(const server_state& server, const ts_capability_words& capability) {
  for (int d = 0; d < TS_MAX_DEVICES; ++d) {
    const drive_record& drive = server.shm->drives[d];
    std::lock_guard lock(server.drive_locks[d]);
    if (load_flag(drive.state) > 0 &&
        std::memcmp(drive.capability, capability.word, sizeof drive.capability) == 0)
      return true;
  }
  return false;
}

int wakeup_driver(server_state& server, int d, int& error) {
  std::int32_t device = server.shm->drives[d].device_index;
  // The range test must come first, as device indexes both arrays below.
  if (device < 0 || device >= TS_MAX_DEVICES || !server.wake_events[device].valid()) {
    error = EBADF;
    return -1;
  }
  if (server.drive_task_ended[device].load()) {
    error = ESRCH;
    return -1;
  }
  if (!server.wake_events[device].set()) {
    // EIO stands in when errno is 0, so a failure never reports error 0.
    error = errno ? errno : EIO;
    return -1;
  }
  return 0;
}

}  // namespace tape
