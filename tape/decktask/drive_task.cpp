/*
 * Performs the tape server's requests for one drive. make_device picks the device object,
 * wait_for_request waits for the wake-up event, and do_work reads the request from the state in
 * the shared drive record and calls the device. Each request yields an outcome, a status together
 * with the state the drive rests in afterwards. do_work stores the result and message first, then
 * changes the state, which ends the request, and then notifies the server where that is needed.
 * The server may change the state meanwhile, so it is replaced just when it is still the one read
 * at the start.
 */
#include "drive_task.h"

#include <algorithm>

#include "file_device.h"
#include "sink_device.h"
#include "system_error.h"
#include "tape/flags.h"
#include "tape/stream_slot.h"
#include "tape/tape_log.h"
#include "tape/tape_shm.h"
#include "tape/text_fields.h"
#include "unit_families.h"
#include "unsupported_device.h"

namespace tape {

// Types are compared exactly, case included. An unknown type still gets an object, so the caller
// has a device to pass to do_work in each case.
std::unique_ptr<dvx_device> make_device(const std::string& type, const std::string& name,
                                        const std::string& path_base, const master_area& master,
                                        drive_record& record) {
  if (type == "file")
    return std::make_unique<file>(path_base.c_str(), record, master.disc_file_size,
                                  master.tape_block_size);
  if (type == "sink") return std::make_unique<sink>(name.c_str(), record);
  if (type == "scsitape") return std::make_unique<tape>(name.c_str(), record);
  if (type == "dlt") return std::make_unique<DLT_c>(name.c_str(), record);
  if (type == "exabyte") return std::make_unique<EXABYTE_c>(name.c_str(), record);
  log_format(LOG_WARNING, "Device type %s is not known", type.c_str());
  return std::make_unique<unsupported_device>();
}

namespace {

// The status goes into the record's result and message; next is the state the request leaves the
// drive in.
struct outcome {
  dvx_status status;
  std::int32_t next;
};

outcome choose(dvx_status status, std::int32_t on_success, std::int32_t on_failure) {
  return {status, dvx_ok(status) ? on_success : on_failure};
}

outcome open_file(const master_area& master, drive_record& r, dvx_device& device) {
  log_trace("open_file procedure started");
  auto mode = static_cast<std::int16_t>(r.mode);
  auto label = static_cast<std::int16_t>(r.label_type);
  // The record length must be settled first, because the block length is measured against it. With
  // both 0 and a tape block size of 32768, both become 32768. The values are written back to the
  // shared record.
  if (r.record_length == 0) r.record_length = master.tape_block_size;
  if (r.block_length < r.record_length) r.block_length = r.record_length;
  std::string name = field_text(r.file_name);
  return choose(device.dvx_openfile(mode, label, r.record_length, r.block_length, name.c_str()),
                DRV_FILE_OPEN, DRV_MOUNTED);
}

outcome initialise(drive_record& r, dvx_device& device) {
  log_trace("initialise procedure started");
  std::string volume = field_text(r.volume_name);
  // For this request the message field brings text in. It has to be read here, since do_work later
  // puts the status text in the same field.
  std::string current = field_text(r.message);
  dvx_status st = device.dvx_init(volume.c_str(), static_cast<std::int16_t>(r.label_type),
                                  static_cast<std::int16_t>(r.density), current.c_str());
  put_text(r.volume_name, "");
  r.volume_name_length = 0;
  // The drive rests allocated whether or not the initialise worked; a failure shows in the result
  // and message.
  return {st, DRV_ALLOCATED};
}

outcome allocate(dvx_device& device) {
  log_trace("allocate drive procedure started");
  dvx_status st = device.dvx_allocate();
  // A failed allocate leaves the drive free. Once it has succeeded, the drive stays allocated even
  // if the load fails, and the load's status is the answer.
  if (!dvx_ok(st)) return {st, DRV_FREE};
  return {device.dvx_load(), DRV_ALLOCATED};
}

// report: set when the tape server wants to be woken once the record rests.
outcome write_block(tape_shm& shm, drive_record& r, dvx_device& device, bool& report) {
  // The length comes from shared memory, so it is forced into the range of the data area before
  // the device uses it: -1 becomes 0.
  std::int32_t length = std::clamp<std::int32_t>(r.write_length, 0, TS_DATA_AREA);
  outcome o = choose(device.dvx_write(r.data, length), DRV_FILE_OPEN, DRV_STOPPED);
  // Counted before the state ends the request, so the tape server can tell a
  // block written whole from one that failed, whatever the state is later.
  bool written = dvx_ok(o.status);
  if (written) r.writes_done += 1;
  report = answer_write(shm, r, written);
  return o;
}

}  // namespace

request_wait wait_for_request(torva::Event& wake, bool after_write) {
  constexpr auto IDLE_WAIT = std::chrono::milliseconds(100);
  auto taken = [&] { return wake.wait(std::chrono::milliseconds(0)) == torva::WaitResult::signaled; };
  // If the short look finds nothing, the ordinary wait follows, so after_write changes how the
  // waiting begins and not what can be returned.
  if (after_write && look_for(taken)) return request_wait::arrived;
  switch (wake.wait(IDLE_WAIT)) {
    case torva::WaitResult::signaled: return request_wait::arrived;
    case torva::WaitResult::timeout: return request_wait::none_yet;
    default: return request_wait::failed;
  }
}

void deallocate_if_freed_under(std::int32_t rested, std::int32_t found, dvx_device& device) {
  // Left allocated and found at DRV_ALLOCATE, the device is deallocated here; found at
  // DRV_WRITE_BLOCK, it is left alone.
  if (rested == DRV_FREE || (found != DRV_FREE && found != DRV_ALLOCATE)) return;
  log_text(LOG_WARNING, "The drive was freed while this task still held it: deallocating it now.");
  dvx_status st = device.dvx_deallocate();
  // There is no request to answer at this point, so a failure goes to the log and the record stays
  // untouched.
  if (!dvx_ok(st))
    log_format(LOG_WARNING, "The deallocate of the freed drive failed: %s", status_text(st).c_str());
}

std::int32_t do_work(tape_shm& shm, int d, dvx_device& device) {
  const master_area& master = shm.master;
  drive_record& r = shm.drives[d];
  // Read once and kept: the switch and the later change_flag must work from the same value, even
  // if the server writes a new state in between.
  std::int32_t state = load_flag(r.state);
  log_format(LOG_TRACE, "do_work procedure found state %d", state);
  r.result = 0;
  // Starting with the state just found means that a state without work ends with next equal to
  // state, and the flag is not written.
  outcome o{0, state};
  // write_block raises this, but the server is notified at the end, after the state has come to
  // rest.
  bool report = false;
  switch (state) {
    case DRV_MOUNT_VOLUME: {
      log_trace("mount_volume procedure started");
      std::string volume = field_text(r.volume_name);
      // A failed mount falls back to allocated, not free, so the drive is still held for another
      // request.
      o = choose(device.dvx_mount(volume.c_str()), DRV_MOUNTED, DRV_ALLOCATED);
      break;
    }
    case DRV_OPEN_FILE: o = open_file(master, r, device); break;
    case DRV_CLOSE_FILE:
      log_trace("close_file procedure started");
      o = choose(device.dvx_closefile(), DRV_MOUNTED, DRV_STOPPED);
      break;
    case DRV_EXECUTE_COMMAND:
      log_trace("execute_command procedure started");
      device.dvx_update_statistics();
      // Updating the statistics returns no status, so this request ends with status 0.
      o = {0, DRV_STOPPED};
      break;
    case DRV_INITIALISE: o = initialise(r, device); break;
    case DRV_IDENTIFY_VOLUME:
      log_trace("identify_volume procedure started");
      o = choose(device.dvx_identify(), DRV_MOUNTED, DRV_ALLOCATED);
      break;
    case DRV_WRITE_BLOCK: o = write_block(shm, r, device, report); break;
    case DRV_DEALLOCATE:
      log_trace("deallocate drive procedure started");
      // The drive becomes free even when the device reports a failure, which then shows in the
      // result and message alone.
      o = {device.dvx_deallocate(), DRV_FREE};
      break;
    case DRV_ALLOCATE: o = allocate(device); break;
    case DRV_DISMOUNT_VOLUME:
      log_trace("dismount_volume procedure started");
      o = {device.dvx_unload(), DRV_ALLOCATED};
      break;
    default:
      log_format(LOG_WARNING, "do_work found state %d which does not require work.", state);
      wakeup_master();
      break;
  }
  std::string text = status_text(o.status);
  log_text(LOG_TRACE, text);
  // Text too long for the field is cut. This must come before the state change, after which the
  // server may take the request as answered.
  std::size_t length = put_text_capped(r.message, text);
  r.message_length = static_cast<std::int32_t>(length) + 4;
  r.result = static_cast<std::int32_t>(o.status);
  // A resting state found on waking is left alone: writing it back could undo
  // a request the tape server has written since. So is a state the server
  // wrote while the request was at work: it gives a slow allocation or
  // deallocate up, and may have asked for the next request since.
  if (o.next != state && !change_flag(state_flag(shm, d), state, o.next))
    log_format(LOG_WARNING, "The tape server gave request %d up before this task answered it.", state);
  // A block may be waiting for this drive to rest.
  if (server_awaits_drive(shm, d) || report) notify_master();
  log_trace("do_work procedure returning.");
  // Returned even when change_flag refused the change, because it tells how the device was left.
  // If the server gave up an allocation that then succeeded, this is DRV_ALLOCATED, the rested
  // value with which deallocate_if_freed_under gives the unit back.
  return o.next;
}

}  // namespace tape
