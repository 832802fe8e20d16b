// The generic tape unit and base of every device class: it owns the
// accessors through which the classes read and write the task's drive record,
// and the positioning operations the disc-file and sink devices inherit.
#pragma once

#include <cstdint>
#include <string>

#include "dvx_device.h"
#include "tape/shm_layout.h"
#include "win32_tape.h"

namespace tape {

// The drive information the accessors exchange with the drive record.
struct drive_info {
  char volume_name[32];
  char file_name[32];
  std::int16_t mode;
  std::int16_t label_type;
  std::int32_t block_length;
  std::int32_t record_length;
  std::int32_t drive_info_a;
  std::int32_t drive_info_b;
};

struct statistics_record {
  std::uint32_t blocks;
  std::uint32_t bytes;
  std::uint32_t kilobytes;
  std::uint32_t bytes_at_update;
  std::uint32_t rate;  // bytes per second
  std::int32_t seconds;
  std::int32_t microseconds;
};

class tape : public virtual dvx_device, public virtual win32_tape {
 public:
  tape(const char* name, drive_record& record);
  ~tape() override = default;

  dvx_status dvx_close() override;
  dvx_status dvx_skipfile(std::int16_t direction, std::int16_t count) override;
  dvx_status dvx_writeFM(std::int32_t count) override;
  dvx_status dvx_skipblock(std::int16_t direction, std::int16_t count) override;

  virtual void put_file_name(const char* name);
  virtual void get_file_name(char* name, std::size_t size);
  virtual void clear_file_name();
  virtual void put_sense_data();
  virtual void clear_sense_data();
  virtual void put_volume_name(const char* name);
  virtual void get_volume_name(char* name, std::size_t size);
  virtual void clear_volume_name();
  virtual void put_drive_info(const drive_info& info);
  virtual void get_drive_info(drive_info& info);
  virtual void clear_drive_info();
  virtual void put_message(const char* text);
  virtual void clear_message();
  virtual void get_position(std::int32_t position[4]);
  virtual void put_position(const std::int32_t position[4]);
  virtual void clear_position();
  virtual void get_statistics(statistics_record& s);
  virtual void put_statistics(const statistics_record& s);
  virtual void clear_statistics();
  virtual void put_open_parameters(const char* file_name, std::int16_t label_type,
                                   std::int16_t mode, std::int32_t block_length,
                                   std::int32_t record_length);
  virtual void clear_open_parameters();

 protected:
  // The statistics update of the disc-file and sink devices: the clock in
  // whole seconds; the rate in 64-bit arithmetic over byte counts that wrap.
  void update_statistics_whole_seconds();
  // Counts one transferred block; updates the statistics every update interval.
  void count_block(std::int32_t length, bool kilobytes);

  std::string name_;
  std::uint32_t update_interval_ = 10;
  drive_record& record_;
  std::uint8_t* request_sense_ = nullptr;
  std::uint8_t* mode_data_ = nullptr;
  std::uint8_t* inquiry_data_ = nullptr;
  std::int32_t request_sense_length_ = 0;
  std::int32_t mode_data_length_ = 0;
  std::int32_t inquiry_length_ = 0;
};

}  // namespace tape
