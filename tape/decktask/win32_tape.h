// The lowest layer of a tape device: operations named after the SCSI commands
// they stand for, over the system's tape interface.
#pragma once

#include <cstdint>

#include "dvx_status.h"

namespace tape {

class win32_tape {
 public:
  virtual ~win32_tape() = default;
  virtual void report_system_error();
  virtual dvx_status sc_open(const char* name);
  virtual dvx_status sc_close();
  virtual dvx_status sc_TestUnitReady(std::int32_t retry);
  virtual dvx_status sc_command(std::int16_t command, std::int32_t count);

 protected:
  bool open_ = false;
  std::int32_t block_size_ = 0;
};

}  // namespace tape
