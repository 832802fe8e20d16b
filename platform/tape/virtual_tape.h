// A tape held in an image file of the SIMH ".tap" layout.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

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
  std::string fault() const override { return fault_; }

 private:
  // What stands next to a position: a record of some length, a tape mark,
  // or the end (or beginning) of the recorded data.
  enum class Mark { record, tape_mark, end };
  std::error_code load();
  std::uint64_t imageSize();
  // A framing error: EBADMSG, with what is wrong kept for fault().
  std::error_code damaged(std::uint64_t at, const std::string& what);
  // Reads the length word at a byte offset; the failure of a short read.
  std::error_code lengthAt(std::uint64_t at, std::uint32_t& length);
  std::error_code ahead(std::uint64_t at, Mark& mark, std::uint32_t& length);
  std::error_code behind(std::uint64_t at, Mark& mark, std::uint32_t& length);
  // The length word after a record must repeat the one before it; the word
  // after that, when it was read too, is kept for the next step.
  std::error_code checkTail(std::uint64_t at, std::uint32_t length, const std::uint8_t* after,
                            std::size_t bytes);
  // Bytes to read behind a record: its last length word and, unless the
  // image ends there, the next one.
  std::size_t afterRecord(std::uint64_t at, std::uint32_t length);
  // Checks the frame of the record at a position without reading its data.
  std::error_code passRecord(std::uint64_t at, std::uint32_t length);
  // Moves over count marks (tape marks only, or records too), forward or back.
  std::error_code space(std::int32_t count, bool recordsCount);
  std::error_code writable();
  // Writes a whole frame at the position and moves behind it.
  std::error_code append(const iovec* parts, int count);

  std::string path_;
  std::uint64_t capacity_;
  int fd_ = -1;
  bool readOnly_ = false;
  std::uint64_t position_ = 0;
  // Where the image ends; UNKNOWN_END until asked again, after a write that
  // may have left part of a frame behind.
  static constexpr std::uint64_t UNKNOWN_END = ~std::uint64_t{0};
  std::uint64_t end_ = UNKNOWN_END;
  // A length word read ahead with the record before it: one read per
  // record, whether passed or read. UNKNOWN_END when none is kept.
  std::uint64_t nextAt_ = UNKNOWN_END;
  std::uint32_t next_ = 0;
  std::string fault_;
};

}  // namespace torva
