// A unit of the Linux SCSI tape driver, in variable block mode.
#pragma once

#include "torva/tape_unit.h"

namespace torva {

// Drives a real tape unit through one open descriptor, which the object takes over on construction
// and closes when destroyed. Callers normally get it from open, which returns it as a TapeUnit;
// every override then works on that same descriptor, and so on the one tape position behind it.
class ScsiTape : public TapeUnit {
 public:
  explicit ScsiTape(int fd) : fd_(fd) {}
  ~ScsiTape() override;
  static std::unique_ptr<TapeUnit> open(const std::string& device, std::error_code& ec);

  std::error_code status() override;
  bool writeProtected() override;
  std::error_code setBlockSize(std::uint32_t bytes) override;
  std::error_code write(const void* data, std::size_t length) override;
  std::error_code read(void* data, std::size_t length, std::size_t& got) override;
  std::error_code writeFilemarks(std::uint32_t count) override;
  std::error_code spaceFilemarks(std::int32_t count) override;
  std::error_code spaceBlocks(std::int32_t count) override;
  std::error_code rewind() override;
  std::error_code spaceToEndOfData() override;
  std::error_code eject() override;

 private:
  std::error_code operation(short op, int count);
  int fd_;
};

}  // namespace torva
