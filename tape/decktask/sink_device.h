// A device that accepts every request and discards the data, optionally
// waiting a fixed time per block to imitate a unit's speed.
#pragma once

#include "tape_device.h"

namespace tape {

class sink : public virtual tape {
 public:
  sink(const char* name, drive_record& record);

  dvx_status dvx_load() override { return DVX_NO_ACTION; }
  dvx_status dvx_allocate() override { return DVX_NO_ACTION; }
  dvx_status dvx_deallocate() override { return DVX_NO_ACTION; }
  dvx_status dvx_mount(const char*) override { return DVX_NO_ACTION; }
  dvx_status dvx_identify() override { return DVX_NO_ACTION; }
  dvx_status dvx_unload() override { return DVX_NO_ACTION; }
  dvx_status dvx_rewind() override { return DVX_NO_ACTION; }
  dvx_status dvx_close() override { return DVX_NO_ACTION; }
  dvx_status dvx_write(const void* buffer, std::int32_t length) override;
  dvx_status dvx_read(void* buffer, std::int32_t length) override;
  dvx_status dvx_openfile(std::int16_t mode, std::int16_t label_type, std::int32_t record_length,
                          std::int32_t block_length, const char* file_name) override;
  dvx_status dvx_closefile() override;
  dvx_status dvx_init(const char* volume_name, std::int16_t label_type, std::int16_t density,
                      const char* current_volume) override;
  void dvx_update_statistics() override;

  std::int16_t delay() const { return delay_; }

 private:
  void wait_delay() const;
  std::int16_t delay_ = 0;  // milliseconds per block
};

}  // namespace tape
