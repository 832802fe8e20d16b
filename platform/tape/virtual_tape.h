// A tape held in an image file of the SIMH ".tap" layout.
#pragma once

#include <sys/types.h>

#include "torva/tape_unit.h"

namespace torva {

class VirtualTape : public TapeUnit {
 public:
  // capacity in bytes; 0: the image may grow without end.
  VirtualTape(std::string path, std::uint64_t capacity) : path_(std::move(path)), capacity_(capacity) {}
  ~VirtualTape() override;

  std::error_code status() override { return load(); }
  bool writeProtected() override { return !load() && readOnly_; }
  std::error_code setBlockSize(std::uint32_t) override { return load(); }
  std::error_code write(const void* data, std::size_t length) override;
  std::error_code read(void* data, std::size_t length, std::size_t& got) override;
  std::error_code writeFilemarks(std::uint32_t count) override;
  std::error_code spaceFilemarks(std::int32_t count) override;
  std::error_code spaceBlocks(std::int32_t count) override;
  std::error_code rewind() override;
  std::error_code spaceToEndOfData() override;
  std::error_code eject() override { return rewind(); }

 private:
  // What stands at a position: a record of some length, a tape mark, or nothing.
  enum class Mark { record, tape_mark, none };
  std::error_code load();
  Mark ahead(std::uint64_t at, std::uint32_t& length);
  Mark behind(std::uint64_t at, std::uint32_t& length);
  std::error_code writable();
  // Moves behind size bytes written at the position, or keeps the failure.
  std::error_code written(ssize_t done, std::size_t size);

  std::string path_;
  std::uint64_t capacity_;
  int fd_ = -1;
  bool readOnly_ = false;
  std::uint64_t position_ = 0;
  // Where the image ends, as this unit left it; UNKNOWN_END after a write
  // that may have stopped part-way.
  static constexpr std::uint64_t UNKNOWN_END = ~std::uint64_t{0};
  std::uint64_t end_ = UNKNOWN_END;
};

}  // namespace torva
