/*
 * Common ground for the devices: moves names, parameters, sense data and statistics in and out of
 * the drive record, sends skip and file mark commands, and carries a write failure forward to the
 * close. The figures live in the record, not in the object, so count_block reads them, adds a
 * block and puts them back. At intervals it then calls the virtual dvx_update_statistics, from
 * which a device can call one of the helpers here that work out the rate and the next interval.
 */
#include "tape_device.h"

#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "system_error.h"
#include "tape/tape_log.h"
#include "tape/text_fields.h"

namespace tape {

namespace {

// Copies a text into a record field with its length; the part that fits
// when it is longer (the texts come from the record itself).
template <std::size_t N>
void put_named(char (&field)[N], std::int32_t& length, const char* text) {
  length = static_cast<std::int32_t>(put_text_capped(field, text ? text : ""));
}

// Cuts the text to leave room for the terminator: "ABCDEF" into 4 bytes becomes "ABC". A size of 0
// writes nothing, since size - 1 would wrap round.
void copy_out(char* out, std::size_t size, std::string_view text) {
  if (size == 0) return;
  std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

tape::tape(const char* name, drive_record& record) : name_(name ? name : ""), record_(record) {
  log_trace("Entering tape class constructor");
  clear_sense_data();
  clear_drive_info();
  clear_open_parameters();
  clear_message();
  clear_statistics();
  clear_volume_name();
  clear_file_name();
  log_trace("Exiting tape class constructor");
}

// Asks the unit whether it is ready and logs the early exit under the caller's name; the skip
// methods return a failing status unchanged and send no command.
dvx_status tape::ready_for(const char* operation) {
  dvx_status st = sc_TestUnitReady(0);
  if (!dvx_ok(st)) {
    log_trace("Tape not ready");
    log_format(LOG_TRACE, "Exiting tape:: %s", operation);
  }
  return st;
}

dvx_status tape::dvx_skipfile(std::int16_t direction, std::int16_t count) {
  log_format(LOG_TRACE, "Entered tape:: dvx_skipfile with args %d %d.", direction, count);
  dvx_status st = ready_for("dvx_skipfile");
  if (!dvx_ok(st)) return st;
  // A direction other than -1 or 1 sends no command, and the successful status of the ready test
  // is returned.
  if (direction == -1)
    st = sc_command(2, count);
  else if (direction == 1)
    st = sc_command(1, count);
  log_format(LOG_TRACE, "Exiting tape:: dvx_skipfile with return code = %x", st);
  return st;
}

dvx_status tape::dvx_skipblock(std::int16_t direction, std::int16_t count) {
  log_format(LOG_TRACE, "Entered tape:: dvx_skipblock with args %d %d.", direction, count);
  dvx_status st = ready_for("dvx_skipblock");
  if (!dvx_ok(st)) return st;
  // A count of 0 takes command 4 whatever the direction, so this test has to come before the one
  // for direction 1.
  if (count == 0 || direction == -1)
    st = sc_command(4, count);
  else if (direction == 1)
    st = sc_command(3, count);
  log_format(LOG_TRACE, "Exiting tape:: dvx_skipblock with return code = %x", st);
  return st;
}

dvx_status tape::dvx_writeFM(std::int32_t count) {
  log_format(LOG_TRACE, "Entered tape:: dvx_writeFM with arg %d.", count);
  dvx_status st = sc_command(0, count);
  log_format(LOG_TRACE, "Exiting tape:: dvx_writeFM with return code = %x", st);
  return st;
}

void tape::put_file_name(const char* name) {
  put_named(record_.file_name, record_.file_name_length, name);
}
void tape::get_file_name(char* name, std::size_t size) {
  copy_out(name, size, field_text(record_.file_name));
}
void tape::clear_file_name() { put_named(record_.file_name, record_.file_name_length, ""); }

void tape::put_sense_data() {
  sense_data& s = record_.sense;
  if (request_sense_) {
    std::memcpy(s.request_sense, request_sense_.get(), 29);
    s.request_sense_length = 29;
  }
  if (mode_data_) {
    std::memcpy(s.mode_data, mode_data_.get(), 12);
    s.mode_data_length = 12;
  }
  if (inquiry_data_) {
    std::memcpy(s.mode_sense, inquiry_data_.get(), 56);
    s.mode_sense_length = 56;
  }
}

// Only the lengths go to zero; the old bytes stay in the record until put_sense_data overwrites
// them.
void tape::clear_sense_data() {
  record_.sense.request_sense_length = 0;
  record_.sense.mode_data_length = 0;
  record_.sense.mode_sense_length = 0;
}

void tape::put_volume_name(const char* name) {
  put_named(record_.volume_name, record_.volume_name_length, name);
}
void tape::get_volume_name(char* name, std::size_t size) {
  copy_out(name, size, field_text(record_.volume_name));
}
void tape::clear_volume_name() { put_named(record_.volume_name, record_.volume_name_length, ""); }

void tape::put_drive_info(const drive_info& info) {
  put_named(record_.volume_name, record_.volume_name_length, field_text(info.volume_name).c_str());
  put_named(record_.file_name, record_.file_name_length, field_text(info.file_name).c_str());
  record_.mode = info.mode;
  record_.label_type = info.label_type;
  record_.block_length = info.block_length;
  record_.record_length = info.record_length;
  record_.drive_info_a = info.drive_info_a;
  record_.drive_info_b = info.drive_info_b;
}

void tape::get_drive_info(drive_info& info) {
  info = {};
  copy_out(info.volume_name, sizeof info.volume_name, field_text(record_.volume_name));
  copy_out(info.file_name, sizeof info.file_name, field_text(record_.file_name));
  info.mode = static_cast<std::int16_t>(record_.mode);
  info.label_type = static_cast<std::int16_t>(record_.label_type);
  info.block_length = record_.block_length;
  info.record_length = record_.record_length;
  info.drive_info_a = record_.drive_info_a;
  info.drive_info_b = record_.drive_info_b;
}

// Zeroes the name lengths but leaves the name text, which clear_volume_name and clear_file_name
// empty; the constructor calls those as well.
void tape::clear_drive_info() {
  record_.volume_name_length = 0;
  record_.file_name_length = 0;
  record_.mode = record_.label_type = 0;
  record_.block_length = record_.record_length = 0;
  record_.drive_info_a = record_.drive_info_b = 0;
}

void tape::put_message(const char* text) {
  put_named(record_.message, record_.message_length, text);
}
void tape::clear_message() { record_.message_length = 0; }

void tape::get_position(std::int32_t position[4]) {
  std::memcpy(position, record_.position, sizeof record_.position);
}
void tape::put_position(const std::int32_t position[4]) {
  std::memcpy(record_.position, position, sizeof record_.position);
}
void tape::clear_position() { std::memset(record_.position, 0, sizeof record_.position); }

void tape::get_statistics(statistics_record& s) {
  // A raw copy: the start of statistics_record must keep the same layout as the record's
  // statistics area. The update time is held in separate fields and is copied on its own.
  std::memcpy(&s, record_.statistics, sizeof record_.statistics);
  s.seconds = record_.update_seconds;
  s.microseconds = record_.update_microseconds;
}

void tape::put_statistics(const statistics_record& s) {
  std::memcpy(record_.statistics, &s, sizeof record_.statistics);
  record_.update_seconds = s.seconds;
  record_.update_microseconds = s.microseconds;
}

// The update time stays as it was.
void tape::clear_statistics() { std::memset(record_.statistics, 0, sizeof record_.statistics); }

// Takes label type before mode and block length before record length, the reverse of dvx_openfile.
// Each pair shares a type, so the compiler will not notice a swap.
void tape::put_open_parameters(const char* file_name, std::int16_t label_type, std::int16_t mode,
                               std::int32_t block_length, std::int32_t record_length) {
  put_named(record_.file_name, record_.file_name_length, file_name);
  record_.mode = mode;
  record_.label_type = label_type;
  record_.block_length = block_length;
  record_.record_length = record_length;
}

// Leaves the volume name and drive_info_a alone, as closing a file does not change the volume.
void tape::clear_open_parameters() {
  put_named(record_.file_name, record_.file_name_length, "");
  record_.mode = record_.label_type = 0;
  record_.block_length = record_.record_length = 0;
  record_.drive_info_b = 0;
}

void tape::update_statistics_at(std::int32_t seconds, std::int32_t microseconds) {
  statistics_record s;
  get_statistics(s);
  // Widened to 64 bits so the subtraction cannot overflow. From 10 s 900000 us to 12 s 400000 us
  // is 2 - 0.5 = 1.5 seconds.
  double elapsed = static_cast<double>(static_cast<std::int64_t>(seconds) - s.seconds) +
                   (static_cast<std::int64_t>(microseconds) - s.microseconds) * 0.000001;
  // Still right after the byte count wraps: 704 now against 4294967000 at the last update gives
  // 1000.
  std::uint32_t moved = s.bytes - s.bytes_at_update;  // modulo 2^32
  s.bytes_at_update = s.bytes;
  // No elapsed time, or a clock set back, gives rate 0 instead of a division by zero or a negative
  // rate. The cap keeps the conversion to 32 bits in range.
  s.rate = elapsed > 0 ? static_cast<std::uint32_t>(std::min(moved / elapsed, 4294967295.0)) : 0;
  s.seconds = seconds;
  s.microseconds = microseconds;
  put_statistics(s);
  drive_info info;
  get_drive_info(info);
  // The interval is the number of blocks that pass in about ten seconds: 1000000 bytes/s with
  // 32768-byte blocks gives 305. When one block takes longer than that the division yields 0, and
  // 10 is used. With no rate or no block length the previous interval stands.
  if (s.rate > 0 && info.block_length > 0) {
    std::uint64_t interval =
        std::uint64_t{s.rate} * 10 / static_cast<std::uint32_t>(info.block_length);
    update_interval_ =
        interval ? static_cast<std::uint32_t>(std::min<std::uint64_t>(interval, UINT32_MAX)) : 10;
  }
}

// Two updates within the same second see no elapsed time and so record a rate of 0.
void tape::update_statistics_whole_seconds() {
  update_statistics_at(static_cast<std::int32_t>(std::time(nullptr)), 0);
}

void tape::update_statistics_milliseconds() {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  // Drops the part below a millisecond: 123456 us is stored as 123000.
  update_statistics_at(static_cast<std::int32_t>(now.tv_sec),
                       static_cast<std::int32_t>(now.tv_usec / 1000 * 1000));
}

void tape::count_block(std::int32_t length, bool kilobytes) {
  statistics_record s;
  get_statistics(s);
  s.blocks += 1;
  s.bytes += static_cast<std::uint32_t>(length);
  // Rounds each block to the nearest kilobyte: 1500 bytes count as 1, 1536 as 2.
  if (kilobytes) s.kilobytes += (static_cast<std::uint32_t>(length) + 512) / 1024;
  put_statistics(s);
  // Comes after put_statistics because the update reads the figures back from the record. An
  // interval of 0 means no updates from here, and also keeps the modulo from dividing by zero.
  if (update_interval_ && s.blocks % update_interval_ == 0) dvx_update_statistics();
}

// Passes the status through, remembering a failure's code for file_closed. A later successful
// write does not erase it.
dvx_status tape::write_answered(dvx_status written) {
  // A failure whose cause was not kept is still a failure.
  if (!dvx_ok(written)) failed_write_ = last_system_error() ? last_system_error() : EIO;
  return written;
}

// A remembered write failure outranks the result of the close: after a write that failed with
// ENOSPC, even a successful close returns DVX_SYSTEM_ERROR with ENOSPC as the last system error.
// The exchange clears the memory, so the next file starts without it.
dvx_status tape::file_closed(dvx_status closing) {
  int failed = std::exchange(failed_write_, 0);
  if (!failed) return closing;
  keep_system_error(failed);
  return DVX_SYSTEM_ERROR;
}

}  // namespace tape
