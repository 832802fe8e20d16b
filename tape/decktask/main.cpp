// DeckTask [driver number [shared-memory key [...]]]: one per recording
// device. Waits on its wake-up event and performs each request the tape
// server writes into its drive record.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "drive_task.h"
#include "stop_between_requests.h"
#include "tape/flags.h"
#include "tape/startup.h"
#include "tape/tape_log.h"
#include "tape/tape_shm.h"
#include "tape/text_fields.h"

using namespace tape;

namespace {

// The tape server creates the event before it starts the task; allow for a
// server that is slow to get there, within bounds.
constexpr auto EVENT_OPEN_TIMEOUT = std::chrono::seconds(10);

torva::Event open_wake_event(int driver, int key) {
  std::string name = drive_event_name(driver, key);
  auto deadline = std::chrono::steady_clock::now() + EVENT_OPEN_TIMEOUT;
  std::error_code ec;
  for (;;) {
    torva::Event event = torva::Event::open(name, ec);
    if (event) {
      log_format(LOG_INFO, "Opened event %s", name.c_str());
      return event;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  fatal(1, format_text("OpenEvent to %s failed %d - This must be fixed - exiting.", name.c_str(),
                       ec.value()));
}

}  // namespace

int main(int argc, char** argv) {
  tie_to_parent();
  logger_init(TapeProgram::driver);
  int driver = argc > 1 ? number_argument(argv[1], "driver number") : 0;
  int key = argc > 2 ? number_argument(argv[2], "shared-memory key") : DEFAULT_TS_PORT;
  sig_init(key, false);
  // A file size limit must fail the write that passes it (EFBIG), reported
  // like a full disc, not end the task with the file open.
  ::signal(SIGXFSZ, SIG_IGN);
  log_startup(argc, argv);
  log_format(LOG_INFO, "Configuration: driver=%d, key=%d.", driver, key);
  if (driver < 0 || driver >= TS_MAX_DEVICES)
    fatal(1, format_text("Driver number %d is outside 0..%d - exiting.", driver, TS_MAX_DEVICES - 1));

  tape_shm* shm = shm_attach(key);
  const master_area& master = shm->master;
  const device_entry& entry = shm->devices[driver];
  drive_record& record = shm->drives[driver];
  std::string name = field_text(entry.device_name);
  std::string type = field_text(entry.device_type);
  std::string base = field_text(entry.file_path_base);
  set_masks(master.msg_logging_level, master.msg_reporting_level);
  log_format(LOG_INFO, "Message reporting level = 0x%x", static_cast<unsigned>(reporting_mask()));
  log_format(LOG_INFO, "Message logging level = 0x%x", static_cast<unsigned>(logging_mask()));
  log_format(LOG_INFO, "Using device %s of type %s.", name.c_str(), type.c_str());
  std::unique_ptr<dvx_device> device = make_device(type, name, base, master, record);

  torva::Event wake = open_wake_event(driver, key);
  stop_between_requests();
  // The state its last request left the device in; the drive shows it,
  // unless the tape server gave that request up or freed the drive since.
  std::int32_t rests = DRV_FREE;
  for (bool wrote = false; !stop_asked();) {
    request_wait waited = wait_for_request(wake, wrote);
    if (waited != request_wait::arrived) {
      wrote = false;
      if (waited == request_wait::failed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    log_trace("received signal 1.");
    std::int32_t found = load_flag(record.state);
    wrote = found == DRV_WRITE_BLOCK;
    request_in_hand busy;
    deallocate_if_freed_under(rests, found, *device);
    rests = do_work(*shm, driver, *device);
    file_may_be_open(rests == DRV_FILE_OPEN || rests == DRV_STOPPED);
  }
  // A tape file left open is ended before the task goes.
  device->dvx_close();
  return 0;
}
