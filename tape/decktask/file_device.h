// Disc files in place of a tape: a volume is a directory under the file path
// base, a recorded file a disc file in it, split into numbered parts when the
// server sets a disc file size.
#pragma once

#include <string>

#include "tape_device.h"

namespace tape {

class file : public virtual tape {
 public:
  // disc_file_size in bytes; 0, negative or 0x7FFFFFFF: no splitting.
  // record_bytes: the size of every block the tape server writes (its tape
  // block size); 0 when unknown.
  file(const char* path_base, drive_record& record, std::int32_t disc_file_size,
       std::int32_t record_bytes);
  ~file() override;

  dvx_status dvx_load() override;
  dvx_status dvx_allocate() override;
  dvx_status dvx_deallocate() override;
  dvx_status dvx_mount(const char* volume_name) override;
  dvx_status dvx_identify() override;
  dvx_status dvx_unload() override;
  // Success: the whole block is in the file. Failure: none of it is (the
  // file still ends on its last whole block), and the request that closes
  // the file reports the failure again.
  dvx_status dvx_write(const void* buffer, std::int32_t length) override;
  dvx_status dvx_read(void* buffer, std::int32_t length) override;
  dvx_status dvx_rewind() override;
  // A split file opened to write starts at part 0; opened to append, at its
  // last part, cut back to its last whole record. A file that another drive
  // holds open to write is not opened to write, nor cut.
  dvx_status dvx_openfile(std::int16_t mode, std::int16_t label_type, std::int32_t record_length,
                          std::int32_t block_length, const char* file_name) override;
  dvx_status dvx_closefile() override;
  dvx_status dvx_init(const char* volume_name, std::int16_t label_type, std::int16_t density,
                      const char* current_volume) override;
  void dvx_update_statistics() override;

  virtual dvx_status file_setup();
  virtual dvx_status tape_open(const std::string& path);

  const std::string& current_directory() const { return current_; }

 protected:
  dvx_status end_file_left_open() override;

 private:
  // Closes the open part; false, with the system error kept, when its data
  // may not have reached the disc.
  bool close_part();
  // Cuts the file back to its last whole record after a failed write and
  // closes it; false, with the system error kept, when its data may not have
  // reached the disc.
  bool end_disc_file();
  // Closes the file: false also when a write failed since it was opened.
  bool close_disc_file();
  // Unload and deallocate: the volume is given up.
  dvx_status give_up_volume();
  // Opens part number part of the file (the file itself when not split).
  dvx_status open_part(int part);
  // A file appended to that ends inside a record (a write torn by a crash)
  // is cut back to its last whole record first, so what follows lands on
  // whole records.
  bool cut_torn_record(int fd, const std::string& disc_name, std::uint64_t& size);
  // The highest part number of the file in the current directory; -1: none.
  int last_part(const std::string& file_name) const;

  std::string directory_;
  std::string current_;
  int fd_ = -1;
  std::uint64_t split_bytes_ = 0;  // 0: no splitting
  std::uint64_t record_bytes_ = 0;  // 0: unknown
  // The open file: its name and mode, the part and where it ends.
  std::string file_name_;
  std::int16_t mode_ = 0;
  int part_ = 0;
  std::uint64_t part_bytes_ = 0;
};

// A volume or file name that can name nothing but one entry inside its
// directory: not empty, not "." or "..", no "/" or "\".
bool safe_entry_name(const char* name);

}  // namespace tape
