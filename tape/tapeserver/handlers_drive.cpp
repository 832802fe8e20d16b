// Handlers of requests to a drive: allocation and the requests passed to the
// drive task through its drive record.
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "drive_lookup.h"
#include "handler_support.h"
#include "handlers.h"
#include "tape/flags.h"
#include "tape/text_fields.h"
#include "task_watch.h"

namespace tape {

namespace {

// How long an allocation waits for a living drive task to answer.
constexpr auto ALLOCATE_TIMEOUT = std::chrono::seconds(30);

std::string device_name(const server_state& s, int d) {
  return field_text(s.shm->devices[d].device_name);
}

using payload_writer = std::function<bool(drive_record&)>;

// The handshake of every request but allocate: capability, client, state
// check, payload, request word and wake-up, with the drive's lock held from
// the state check on so the data path never writes between them. A wake
// failure puts back the state found and answers TS_DEVICE_UNAVAILABLE, traced
// unless the caller goes on (wake_failure_ends false). On success d is the
// drive's index.
ts_status drive_request(server_state& s, const char* what, const ts_capability capability,
                        int client_id, std::initializer_list<std::int32_t> from,
                        std::int32_t request, const payload_writer& payload, int& d,
                        bool wake_failure_ends = true) {
  log_format(LOG_TRACE, "%s entered", what);
  if (!check_capability(s, capability)) return traced(what, TS_BAD_CAPABILITY);
  d = check_clientID(s, client_id);
  if (d < 0) return traced(what, TS_BAD_VALUE);
  drive_record& drive = s.shm->drives[d];
  std::lock_guard lock(s.drive_locks[d]);
  std::int32_t observed = load_flag(drive.state);
  if (std::find(from.begin(), from.end(), observed) == from.end())
    return traced(what, TS_BAD_DRIVE_STATE);
  if (payload && !payload(drive)) return traced(what, TS_BAD_VALUE);
  store_flag(state_flag(*s.shm, d), request);
  int error = 0;
  if (wakeup_driver(s, d, error) != 0) {
    log_format(LOG_WARNING, "Unable to send signal to driver %d - error %d.", drive.device_index,
               error);
    store_flag(state_flag(*s.shm, d), observed);
    return wake_failure_ends ? traced(what, TS_DEVICE_UNAVAILABLE) : TS_DEVICE_UNAVAILABLE;
  }
  return TS_OK;
}

// Announces a request passed on to the drive task.
ts_status succeeded(const char* what, const std::string& announcement) {
  log_text(LOG_INFO, announcement);
  return traced(what, TS_OK);
}

// Gives the drive task up to a second to leave the request word.
void wait_for_driver(server_state& s, int d, std::int32_t request) {
  wait_flag_while(state_flag(*s.shm, d), request,
                  std::chrono::duration_cast<std::chrono::milliseconds>(DRIVE_REPLY_WAIT));
}

// A name a client sent, with its length; refused when it does not fit.
template <std::size_t N>
bool put_named(char (&field)[N], std::int32_t& length, const char* text) {
  std::string_view t = text ? text : "";
  if (!put_text(field, t)) return false;
  length = static_cast<std::int32_t>(t.size());
  return true;
}

// Device selection by type (the first free one of that type) or by name.
int ts_select_device(const server_state& s, std::string& name) {
  int first_of_type = -1;
  for (int i = 0; i < TS_MAX_DEVICES; ++i) {
    const device_entry& e = s.shm->devices[i];
    if (e.name_length <= 0 || field_text(e.device_type) != name) continue;
    if (first_of_type < 0) first_of_type = i;
    if (e.allocated == 0) {
      name = field_text(e.device_name);
      return i;
    }
  }
  if (first_of_type >= 0) return first_of_type;
  for (int i = 0; i < TS_MAX_DEVICES; ++i) {
    const device_entry& e = s.shm->devices[i];
    if (e.name_length > 0 && field_text(e.device_name) == name) return i;
  }
  return -1;
}

}  // namespace

ts_name_reply ts_allocate_device(server_state& s, const ts_named_args& a, reply_storage& keep) {
  const char* what = "allocate device procedure";
  log_trace("allocate device procedure entered");
  ts_name_reply reply{};
  if (!check_capability(s, a.capability)) {
    reply.status = traced(what, TS_BAD_CAPABILITY);
    return reply;
  }
  if (check_clientID(s, a.client_id) >= 0) {
    reply.status = traced(what, TS_CLIENT_HAS_DEVICE);
    return reply;
  }
  std::string name = a.name ? a.name : "";
  int d = ts_select_device(s, name);
  if (d < 0) {
    reply.status = traced(what, TS_BAD_VALUE);
    return reply;
  }
  device_entry& entry = s.shm->devices[d];
  if (entry.allocated) {
    reply.status = traced(what, TS_DEVICE_UNAVAILABLE);
    return reply;
  }

  drive_record& drive = s.shm->drives[d];
  {
    std::lock_guard lock(s.drive_locks[d]);
    // All from the result on. The state word, which other programs read
    // while it changes, is replaced by the request word; device index and
    // client are set below; the count of written blocks runs on, as the data
    // path reads it without the drive's lock and looks only at its change.
    constexpr std::size_t CLEARED = offsetof(drive_record, result);
    std::memset(reinterpret_cast<char*>(&drive) + CLEARED, 0, sizeof drive - CLEARED);
    entry.allocated = 1;
    drive.device_index = d;
    drive.client_id = a.client_id;
    std::memcpy(drive.capability, a.capability, sizeof drive.capability);
    store_flag(state_flag(*s.shm, d), DRV_ALLOCATE);
  }
  // The answer is awaited without the drive's lock: the data path looks
  // through every drive for its clients and must not wait for this one.
  int error = 0;
  bool woken = wakeup_driver(s, d, error) == 0;
  if (!woken) {
    log_format(LOG_WARNING, "Unable to send signal to driver %d - error %d.", d, error);
  } else {
    // Bounded, and cut short when the drive task is gone, so a dead task never
    // blocks the whole service.
    auto deadline = std::chrono::steady_clock::now() + ALLOCATE_TIMEOUT;
    while (load_flag(drive.state) == DRV_ALLOCATE && std::chrono::steady_clock::now() < deadline &&
           drive_task_alive(s, d))
      wait_flag_while(state_flag(*s.shm, d), DRV_ALLOCATE, std::chrono::milliseconds(100));
  }
  std::lock_guard lock(s.drive_locks[d]);
  std::int32_t state = load_flag(drive.state);
  if (state == DRV_ALLOCATED) {
    log_format(LOG_INFO, "device %s allocated.", name.c_str());
    reply.ts_name_reply_u.device_name = keep.keep(name);
    reply.status = traced(what, TS_OK);
    return reply;
  }
  if (state == DRV_ALLOCATE) {
    if (woken)
      log_format(LOG_WARNING, "Driver for device %s did not answer the allocation.", name.c_str());
    store_flag(state_flag(*s.shm, d), DRV_FREE);
  }
  entry.allocated = 0;
  reply.status = traced(what, TS_DEVICE_UNAVAILABLE);
  return reply;
}

ts_status ts_deallocate_device(server_state& s, const ts_client_args& a) {
  const char* what = "deallocate device procedure";
  int d = -1;
  ts_status st = drive_request(s, what, a.capability, a.client_id, {DRV_ALLOCATED, DRV_STOPPED},
                               DRV_DEALLOCATE, nullptr, d, false);
  if (st == TS_BAD_CAPABILITY || st == TS_BAD_VALUE || st == TS_BAD_DRIVE_STATE) return st;
  // A failed wake-up skips only the wait: the drive is freed either way.
  if (st == TS_OK) wait_for_driver(s, d, DRV_DEALLOCATE);
  {
    std::lock_guard lock(s.drive_locks[d]);
    store_flag(state_flag(*s.shm, d), DRV_FREE);
    s.shm->devices[d].allocated = 0;
  }
  log_format(LOG_INFO, "device %s deallocated.", device_name(s, d).c_str());
  return traced(what, TS_OK);
}

ts_status ts_mount_volume(server_state& s, const ts_named_args& a) {
  const char* what = "mount volume procedure";
  int d = -1;
  ts_status st = drive_request(
      s, what, a.capability, a.client_id, {DRV_ALLOCATED}, DRV_MOUNT_VOLUME,
      [&](drive_record& r) { return put_named(r.volume_name, r.volume_name_length, a.name); }, d);
  if (st != TS_OK) return st;
  return succeeded(
      what, format_text("Mounting volume %s on device %s.", a.name, device_name(s, d).c_str()));
}

ts_status ts_open_file(server_state& s, const ts_open_file_args& a) {
  const char* what = "open file procedure";
  int d = -1;
  ts_status st = drive_request(
      s, what, a.capability, a.client_id, {DRV_MOUNTED}, DRV_OPEN_FILE,
      [&](drive_record& r) {
        if (!put_named(r.file_name, r.file_name_length, a.file_name)) return false;
        r.mode = a.mode;
        r.label_type = a.label_type;
        r.record_length = a.record_length;
        r.block_length = a.block_length;
        return true;
      },
      d);
  if (st != TS_OK) return st;
  return succeeded(
      what, format_text("Opening file %s on device %s.", a.file_name, device_name(s, d).c_str()));
}

ts_status ts_close_file(server_state& s, const ts_client_args& a) {
  const char* what = "close file procedure";
  int d = -1;
  ts_status st = drive_request(s, what, a.capability, a.client_id, {DRV_FILE_OPEN, DRV_STOPPED},
                               DRV_CLOSE_FILE, nullptr, d);
  if (st != TS_OK) return st;
  return succeeded(what, format_text("Closing file on device %s.", device_name(s, d).c_str()));
}

ts_status ts_dismount_volume(server_state& s, const ts_client_args& a) {
  const char* what = "dismount volume procedure";
  int d = -1;
  ts_status st = drive_request(s, what, a.capability, a.client_id, {DRV_MOUNTED, DRV_STOPPED},
                               DRV_DISMOUNT_VOLUME, nullptr, d);
  if (st != TS_OK) return st;
  wait_for_driver(s, d, DRV_DISMOUNT_VOLUME);
  log_format(LOG_INFO, "Dismounted volume on device %s.", device_name(s, d).c_str());
  return traced(what, TS_OK);
}

ts_status ts_initialise_volume(server_state& s, const ts_init_volume_args& a) {
  const char* what = "initialise volume procedure";
  int d = -1;
  ts_status st = drive_request(
      s, what, a.capability, a.client_id, {DRV_ALLOCATED, DRV_MOUNTED}, DRV_INITIALISE,
      [&](drive_record& r) {
        if (!put_named(r.volume_name, r.volume_name_length, a.volume_name) ||
            !put_named(r.message, r.message_length, a.current_volume))
          return false;
        r.label_type = a.label_type;
        r.density = a.density;
        return true;
      },
      d);
  if (st != TS_OK) return st;
  return succeeded(what, format_text("Initialising volume %s on device %s.", a.current_volume,
                                     device_name(s, d).c_str()));
}

ts_status ts_identify_volume(server_state& s, const ts_client_args& a) {
  const char* what = "identify volume procedure";
  int d = -1;
  ts_status st = drive_request(s, what, a.capability, a.client_id, {DRV_ALLOCATED},
                               DRV_IDENTIFY_VOLUME, nullptr, d);
  if (st != TS_OK) return st;
  return succeeded(what,
                   format_text("Identifying volume on device %s.", device_name(s, d).c_str()));
}

ts_device_state_reply ts_inquire_device_state(server_state& s, const ts_client_args& a,
                                              reply_storage& keep) {
  ts_device_state_reply reply{};
  if (!check_capability(s, a.capability)) {
    reply.status = TS_BAD_CAPABILITY;
    return reply;
  }
  int d = check_clientID(s, a.client_id);
  if (d < 0) {
    reply.status = TS_BAD_VALUE;
    return reply;
  }
  const drive_record& drive = s.shm->drives[d];
  // Under the drive's lock: the task watch may be marking the drive failed.
  std::lock_guard lock(s.drive_locks[d]);
  ts_device_state& st = reply.ts_device_state_reply_u.device_state;
  st.state = load_flag(drive.state) & 0x1F;
  st.result = drive.result;
  st.message = keep.keep(field_text(drive.message));
  st.device_name = keep.keep(device_name(s, d));
  st.device_name2 = keep.keep(device_name(s, d));
  st.volume_name = keep.keep(field_text(drive.volume_name));
  st.file_name = keep.keep(field_text(drive.file_name));
  st.mode = drive.mode;
  st.label_type = drive.label_type;
  st.record_length = drive.record_length;
  st.block_length = drive.block_length;
  st.blocks = static_cast<int>(drive.statistics[0]);
  st.bytes = static_cast<int>(drive.statistics[1]);
  st.rate = static_cast<int>(drive.statistics[4]);
  reply.status = TS_OK;
  return reply;
}

ts_device_status_reply ts_inquire_device_status(server_state& s, const ts_client_args& a,
                                                reply_storage& keep) {
  log_trace("inquire device status procedure entered");
  ts_device_status_reply reply{};
  if (!check_capability(s, a.capability)) {
    reply.status = TS_BAD_CAPABILITY;
  } else if (int d = check_clientID(s, a.client_id); d < 0) {
    reply.status = TS_BAD_VALUE;
  } else {
    const drive_record& drive = s.shm->drives[d];
    ts_device_status& st = reply.ts_device_status_reply_u.device_status;
    st.device_type = keep.keep(field_text(s.shm->devices[d].device_type));
    std::memcpy(st.position, drive.position, sizeof st.position);
    const auto* sense = reinterpret_cast<const char*>(&drive.sense);
    keep.bytes.assign(sense, sense + sizeof drive.sense);
    st.sense_data.sense_data_len = static_cast<unsigned>(keep.bytes.size());
    st.sense_data.sense_data_val = keep.bytes.data();
    reply.status = TS_OK;
  }
  log_trace("inquire device status procedure exited");
  return reply;
}

}  // namespace tape
