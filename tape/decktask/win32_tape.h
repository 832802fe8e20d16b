// The lowest layer of a tape device: operations named after the SCSI commands
// they stand for, over the system's tape units (torva/tape_unit.h). Every
// operation answers a device status; the system error of a failure is kept
// at the failing call.
#pragma once

#include <cstdint>
#include <memory>

#include "tape/dvx_status.h"
#include "torva/tape_unit.h"

namespace tape {

using sense_buffer = std::unique_ptr<std::uint8_t[]>;

// Positioning commands of sc_command.
enum tape_command : std::int16_t {
  TAPE_WRITE_MARKS = 0,
  TAPE_FORWARD_MARKS = 1,
  TAPE_BACK_MARKS = 2,
  TAPE_FORWARD_BLOCKS = 3,
  TAPE_BACK_BLOCKS = 4,
  TAPE_REWIND = 5,
  TAPE_END_OF_DATA = 10,
};

class win32_tape {
 public:
  virtual ~win32_tape() = default;
  virtual void report_system_error();
  virtual dvx_status sc_open(const char* name);
  virtual dvx_status sc_close();
  // The unit has no such commands: these provide zeroed buffers of the
  // length asked (none when that fails), the mode data marking a
  // write-protected cartridge.
  virtual dvx_status sc_Inquiry(sense_buffer& place, std::int32_t length);
  virtual dvx_status sc_ModeSelect(std::int16_t value);
  virtual dvx_status sc_ModeSense(sense_buffer& place, std::int32_t length);
  virtual dvx_status sc_RequestSense(sense_buffer& place, std::int32_t length);
  virtual dvx_status sc_Write(const void* buffer, std::int32_t length);
  virtual dvx_status sc_Read(void* buffer, std::int32_t length);
  virtual dvx_status sc_TestUnitReady(std::int32_t retry);
  virtual dvx_status sc_Unload();
  virtual dvx_status sc_command(std::int16_t command, std::int32_t count);

 protected:
  std::unique_ptr<torva::TapeUnit> unit_;
  std::int32_t block_size_ = 0;

 private:
  dvx_status provide(const char* what, sense_buffer& place, std::int32_t length);
  dvx_status failed(const std::error_code& ec);
  void transfer_size(std::int32_t length);
};

}  // namespace tape
