// Tape units as the drive tasks reach them: one interface with two back ends,
// chosen by the unit's name. A name under /dev/ is a unit of the Linux SCSI
// tape driver (use the non-rewinding /dev/nst*); any other name is a virtual
// tape: an image file in the SIMH ".tap" layout (each record framed by its
// length as 4 little-endian bytes before and after it, odd records padded to
// even; a zero length is a tape mark). A relative image name is taken from
// TORVA_TAPE_DIR (default: the current directory).
//
// Failures are system error numbers (std::generic_category):
//   ENOMEDIUM  no cartridge (an image file that does not exist)
//   EROFS      the cartridge is write-protected (an image without write permission)
//   ENOSPC     end of medium: the data record does not fit (TORVA_TAPE_CAPACITY
//              bytes for an image; tape marks and 80-byte labels still fit, as
//              in the reserve a drive keeps past its early warning)
//   ENODATA    a tape mark was read; the tape now stands behind it
//   EIO        no record there: spacing past the beginning or the end of the
//              recorded data, or a failure of the unit
//   EOVERFLOW  the record is longer than the buffer: nothing of it is
//              delivered (got is 0) and the tape passes it
//   EBADMSG    an image is damaged here (a frame cut short, lengths that
//              differ, the error flag): fault() says what and at which byte;
//              the tape stays in front of the damage
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "torva/export.h"

namespace torva {

class TORVA_EXPORT TapeUnit {
 public:
  virtual ~TapeUnit() = default;

  // Opens the unit even when it holds no cartridge, so it can be allocated
  // empty; fails when the unit itself cannot be reached.
  static std::unique_ptr<TapeUnit> open(const std::string& name, std::error_code& ec);

  // Ready: a cartridge is loaded.
  virtual std::error_code status() = 0;
  virtual bool writeProtected() = 0;
  virtual std::error_code setBlockSize(std::uint32_t bytes) = 0;
  // Writing ends the recorded data behind what is written.
  virtual std::error_code write(const void* data, std::size_t length) = 0;
  virtual std::error_code read(void* data, std::size_t length, std::size_t& got) = 0;
  // Also puts everything written before onto the medium: a failure to do so
  // is this call's.
  virtual std::error_code writeFilemarks(std::uint32_t count) = 0;
  // Forward for a positive count, back for a negative one. Spacing back over
  // a tape mark leaves the tape in front of it.
  virtual std::error_code spaceFilemarks(std::int32_t count) = 0;
  virtual std::error_code spaceBlocks(std::int32_t count) = 0;
  virtual std::error_code rewind() = 0;
  virtual std::error_code spaceToEndOfData() = 0;
  virtual std::error_code eject() = 0;
  // After EBADMSG: what is wrong and at which byte of the image.
  virtual std::string fault() const { return {}; }
};

}  // namespace torva
