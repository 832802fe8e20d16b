// The DLT and Exabyte tape units: the generic tape unit with their own
// labelling, file opening (write protection checked) and statistics.
#pragma once

#include "tape_device.h"

namespace tape {

// Both classes add only overrides of the same four operations to the tape they derive from, and
// hold no data of their own, so a call through a base reaches the family's variant while the state
// stays in the base.
class DLT_c : public virtual tape {
 public:
  DLT_c(const char* name, drive_record& record) : tape(name, record) {}
  dvx_status dvx_init(const char* volume_name, std::int16_t label_type, std::int16_t density,
                      const char* current_volume) override;
  dvx_status dvx_openfile(std::int16_t mode, std::int16_t label_type, std::int32_t record_length,
                          std::int32_t block_length, const char* file_name) override;
  dvx_status obtain_tape_info() override;
  void dvx_update_statistics() override;
};

class EXABYTE_c : public virtual tape {
 public:
  // As the base is virtual, the most derived class constructs it: a class derived from this one
  // must name tape(name, record) itself, or this initializer is passed over.
  EXABYTE_c(const char* name, drive_record& record) : tape(name, record) {}
  dvx_status dvx_init(const char* volume_name, std::int16_t label_type, std::int16_t density,
                      const char* current_volume) override;
  dvx_status dvx_openfile(std::int16_t mode, std::int16_t label_type, std::int32_t record_length,
                          std::int32_t block_length, const char* file_name) override;
  dvx_status obtain_tape_info() override;
  void dvx_update_statistics() override;
};

}  // namespace tape
