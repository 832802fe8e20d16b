// The device interface through which the drive task performs every request.
#pragma once

#include <cstdint>

#include "tape/dvx_status.h"

namespace tape {

class dvx_device {
 public:
  virtual ~dvx_device() = default;
  virtual dvx_status dvx_load() = 0;
  virtual dvx_status dvx_allocate() = 0;
  virtual dvx_status dvx_deallocate() = 0;
  virtual dvx_status dvx_mount(const char* volume_name) = 0;
  virtual dvx_status dvx_identify() = 0;
  virtual dvx_status dvx_unload() = 0;
  // Success: the whole block is recorded. Failure: nothing of it is; the
  // file or tape still ends on its last whole block.
  virtual dvx_status dvx_write(const void* buffer, std::int32_t length) = 0;
  virtual dvx_status dvx_read(void* buffer, std::int32_t length) = 0;
  virtual dvx_status dvx_rewind() = 0;
  virtual dvx_status dvx_openfile(std::int16_t mode, std::int16_t label_type,
                                  std::int32_t record_length, std::int32_t block_length,
                                  const char* file_name) = 0;
  virtual dvx_status dvx_closefile() = 0;
  virtual dvx_status dvx_close() = 0;
  virtual dvx_status dvx_init(const char* volume_name, std::int16_t label_type,
                              std::int16_t density, const char* current_volume) = 0;
  virtual dvx_status dvx_skipfile(std::int16_t direction, std::int16_t count) = 0;
  virtual dvx_status dvx_writeFM(std::int32_t count) = 0;
  virtual dvx_status dvx_skipblock(std::int16_t direction, std::int16_t count) = 0;
  virtual void dvx_update_statistics() = 0;
};

}  // namespace tape
