/*
 * Stands in for a recording unit without moving data: writes add to the record's block and byte
 * counts, reads just wait and succeed, and neither touches its buffer. dvx_init picks the delay
 * that later reads and writes sleep for, so it has to come before them for a unit's speed to be
 * imitated. Opening and closing a file both reset the counts.
 */
#include "sink_device.h"

#include <chrono>
#include <thread>

#include "tape/tape_log.h"

namespace tape {

sink::sink(const char* name, drive_record& record) : tape(name, record) {}

void sink::wait_delay() const {
  if (delay_) std::this_thread::sleep_for(std::chrono::milliseconds(delay_));
}

dvx_status sink::dvx_init(const char*, std::int16_t, std::int16_t density, const char*) {
  log_trace("sink:: dvx_init called");
  static const std::int16_t delays[] = {0, 30, 15, 10, 3};  // by density
  // A density outside 0 to 4 keeps the delay already set; density 1 gives 30 ms per block, density
  // 0 none.
  if (density >= 0 && density < 5) delay_ = delays[density];
  return DVX_SUCCESS;
}

dvx_status sink::dvx_openfile(std::int16_t mode, std::int16_t label_type,
                              std::int32_t record_length, std::int32_t block_length,
                              const char* file_name) {
  log_trace("sink:: dvx_openfile called");
  put_open_parameters(file_name, label_type, mode, block_length, record_length);
  clear_statistics();
  return DVX_SUCCESS;
}

dvx_status sink::dvx_closefile() {
  log_trace("sink:: dvx_closefile called");
  clear_open_parameters();
  clear_statistics();
  return DVX_SUCCESS;
}

dvx_status sink::dvx_write(const void*, std::int32_t length) {
  log_trace("sink:: dvx_write called");
  wait_delay();
  count_block(length, false);
  return DVX_SUCCESS;
}

dvx_status sink::dvx_read(void*, std::int32_t) {
  log_trace("sink:: dvx_read called");
  wait_delay();
  return DVX_SUCCESS;
}

void sink::dvx_update_statistics() {
  log_trace("Entering sink:: dvx_update_statistics");
  update_statistics_whole_seconds();
  log_trace("Exiting tape:: dvx_update_statistics");
}

}  // namespace tape
