// The generic tape unit and base of every device class: it owns the
// accessors through which the classes read and write the task's drive record,
// labels and positions tapes, and lends its positioning operations to the
// disc-file and sink devices.
#pragma once

#include <cstdint>
#include <string>

#include "ansi_label.h"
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

// What tells the tape unit families apart in labelling, opening and their
// log lines.
struct unit_family {
  const char* name;         // in log lines: "tape", "DLT_c", "EXABYTE_c"
  const char* init_name;    // in the entering line of initialise and its first two exits
  bool checks_cartridge;    // mode select and write protection; closes the unit on failure
  bool any_volume_for_TORVA;  // initialise overwrites any volume when the current name is "TORVA"
  bool writes_HDR1_at_init;
  bool traces_buffers;      // the sense buffers' addresses in its sense and statistics lines
};

class tape : public ansi_label, public virtual dvx_device, public virtual win32_tape {
 public:
  tape(const char* name, drive_record& record);
  ~tape() override = default;

  dvx_status dvx_load() override;
  dvx_status dvx_allocate() override;
  dvx_status dvx_deallocate() override;
  dvx_status dvx_mount(const char* volume_name) override;
  dvx_status dvx_identify() override;
  dvx_status dvx_unload() override;
  dvx_status dvx_write(const void* buffer, std::int32_t length) override;
  dvx_status dvx_read(void* buffer, std::int32_t length) override;
  dvx_status dvx_rewind() override;
  dvx_status dvx_openfile(std::int16_t mode, std::int16_t label_type, std::int32_t record_length,
                          std::int32_t block_length, const char* file_name) override;
  dvx_status dvx_closefile() override;
  dvx_status dvx_close() override;
  dvx_status dvx_init(const char* volume_name, std::int16_t label_type, std::int16_t density,
                      const char* current_volume) override;
  dvx_status dvx_skipfile(std::int16_t direction, std::int16_t count) override;
  dvx_status dvx_writeFM(std::int32_t count) override;
  dvx_status dvx_skipblock(std::int16_t direction, std::int16_t count) override;
  void dvx_update_statistics() override;

  virtual dvx_status obtain_tape_info();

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
  // The statistics at a clock reading; the rate in 64-bit arithmetic over
  // byte counts that wrap.
  void update_statistics_at(std::int32_t seconds, std::int32_t microseconds);
  // The disc-file and sink devices read the clock in whole seconds.
  void update_statistics_whole_seconds();
  // The tape units read it to the millisecond, as the unit's clock gave it.
  void update_statistics_milliseconds();
  // The unit's readiness before positioning; when it is not ready the
  // operation's exit is logged and the status is the operation's result.
  dvx_status ready_for(const char* operation);
  // Counts one transferred block; updates the statistics every update interval.
  void count_block(std::int32_t length, bool kilobytes);
  // The answer of a write request. When any step of it failed (the block
  // itself, or for a split disc file the start of its next part), the
  // failure is kept: the request that ends the file still ends it on its
  // whole blocks, and then reports it.
  dvx_status write_answered(dvx_status written);
  bool write_failed() const { return failed_write_ != 0; }
  // What a request that has ended its file answers: the failed write first
  // (its system error kept again for the result text), else the ending's own
  // status. The failed write is then forgotten.
  dvx_status file_closed(dvx_status closing);
  // Ends a file still open for writing before the tape is given up
  // (unload, deallocate, the task's stop; for disc files also the next
  // open), as its close would, and answers as that close would: a write
  // that failed in the file, else a failure of the ending itself.
  virtual dvx_status end_file_left_open();
  // The answer of a request that ended a file left open first.
  static dvx_status after_ending(dvx_status ended, dvx_status request) {
    return dvx_ok(ended) ? request : ended;
  }

  std::string name_;
  std::uint32_t update_interval_ = 10;
  drive_record& record_;
  // The unit's answers (29, 12 and 56 bytes); none until it has given one.
  sense_buffer request_sense_;
  sense_buffer mode_data_;
  sense_buffer inquiry_data_;
  std::uint32_t file_blocks_ = 0;  // data blocks of the file open now
  // The open file's parameters and volume as it was opened: its close ends
  // it by these even when the tape server has cleared the drive record
  // since (a drive freed before its task came to the deallocate).
  drive_info open_{};
  // A close may be asked for again after one that ended the file and
  // reported a failed write: the trailer is written once.
  bool file_open_ = false;
  int failed_write_ = 0;  // system error of a failed write since the open; 0: none

  dvx_status init_volume(const unit_family& family, const char* volume_name,
                         std::int16_t label_type, std::int16_t density, const char* current_volume);
  dvx_status open_file(const unit_family& family, std::int16_t mode, std::int16_t label_type,
                       std::int32_t record_length, std::int32_t block_length, const char* file_name);
  dvx_status sense_info(const unit_family& family, bool dlt_position);
  // The DLT and Exabyte statistics: positions from the unit's sense data.
  void unit_statistics(const unit_family& family, bool dlt_position);
  bool cartridge_protected();

 private:
  // What a read where a label may stand found: a block of at most a
  // label's length (its bytes in block), a longer record (passed unread),
  // a tape mark, or a failure (its status in st).
  enum class label_read { block, long_record, tape_mark, failure };
  dvx_status write_label(const label& l);
  label_read read_label(char* block, dvx_status& st);
  dvx_status position_labelled_write(const unit_family& family, const char* file_name,
                                     std::int32_t record_length, std::int32_t block_length);
  // Before a labelled write: a last file that its writer never ended is
  // ended now; where its end cannot be told, the answer is a failure.
  // last_number: the file sequence number of the last labelled file on the
  // tape, 0 when it has none.
  dvx_status end_file_left_open_on_tape(std::uint32_t& last_number);
  dvx_status end_labelled_file_left_open(std::uint32_t& last_number);
  dvx_status drop_lone_header(const char* hdr1);
  dvx_status refuse_unreadable();
  // Stands the tape at the start of section from_end of its tail: the
  // sections lie between tape marks, counted back from the end of the data
  // (section 0 behind the last tape mark). at_start: fewer tape marks, and
  // the section starts at the beginning of the tape.
  dvx_status to_section(int from_end, bool& at_start);
  // The same, from where the tape stands, back over marks tape marks.
  dvx_status back_to_section(int marks, bool& at_start);
  // Walks back from the end of the data to the nearest section that starts
  // with a label, or to the beginning of the tape. firsts: the first item of
  // each section on the way, section 0 first; block: the last one's bytes.
  // False when the tape could not be read or passed.
  bool walk_back(std::string& firsts, char* block, bool& at_start);
  // The next item on the tape as one character (see unended_file.cpp); a
  // label's bytes in block. read_items: up to most of them, to the end of
  // the data or a failure.
  char read_item(char* block);
  std::string read_items(std::size_t most);
  enum class file_search { found, not_found, no_labels, failed };
  file_search find_file(const char* file_name, dvx_status& st);
  dvx_status position_labelled_read(const unit_family& family, const char* file_name);
};

extern const unit_family TAPE_UNIT;

}  // namespace tape
