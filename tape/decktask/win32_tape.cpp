/*
 * Turns device requests into calls on one system tape unit, which sc_open acquires and sc_close
 * drops. Operations that need the unit answer EBADF while there is none, and a failing call's
 * error code goes through failed, which keeps its number and answers DVX_SYSTEM_ERROR. Transfers
 * also share block_size_, the last size the unit is taken to have, so that it is set again only
 * when the length changes.
 */
#include "win32_tape.h"

#include <cerrno>
#include <new>

#include "system_error.h"
#include "tape/tape_log.h"

namespace tape {

namespace {
constexpr std::int32_t DEFAULT_BLOCK = 16384;
}

// The qualified name picks the free function; unqualified, the call would find this method and
// recurse without end.
void win32_tape::report_system_error() { ::tape::report_system_error(); }

// Only the number survives, not its category, and each cause gives the same status: a caller that
// must tell causes apart has to look at the kept error.
dvx_status win32_tape::failed(const std::error_code& ec) {
  keep_system_error(ec.value());
  return DVX_SYSTEM_ERROR;
}

dvx_status win32_tape::sc_open(const char* name) {
  log_format(LOG_TRACE, "Entered win32_tape:: sc_open with arg %s.", name);
  if (unit_) {
    log_trace("Exiting win32_tape:: sc_open - already open");
    return DVX_SUCCESS;
  }
  std::error_code ec;
  unit_ = torva::TapeUnit::open(name ? name : "", ec);
  if (!unit_) return failed(ec);
  // The result is not looked at: a unit that is not ready can still be opened.
  sc_TestUnitReady(1);
  dvx_status st = DVX_SUCCESS;
  ec = unit_->setBlockSize(DEFAULT_BLOCK);
  // A drive without a cartridge (ENOMEDIUM) counts as set up and stays open. Any other error drops
  // the unit again, so after an open unit_ is set exactly when the answer is success.
  if (!ec || ec.value() == ENOMEDIUM) {
    block_size_ = DEFAULT_BLOCK;
  } else {
    // A unit that cannot be set up is not kept open.
    st = failed(ec);
    unit_.reset();
  }
  log_format(LOG_TRACE, "Exiting win32_tape:: sc_open with return code = %x", st);
  return st;
}

// Harmless when nothing is open, since resetting an empty pointer does nothing.
dvx_status win32_tape::sc_close() {
  log_trace("Entered win32_tape:: sc_close");
  unit_.reset();
  log_trace("Exiting win32_tape:: sc_close");
  return DVX_SUCCESS;
}

dvx_status win32_tape::provide(const char* what, sense_buffer& place, std::int32_t length) {
  log_format(LOG_TRACE, "Entered win32_tape:: %s", what);
  // The trailing () zeroes the bytes, and nothrow turns a failed allocation into null. A length of
  // 0 or less gives null too, so both end in ENOMEM below. A buffer that place held before is
  // freed either way.
  place.reset(length > 0 ? new (std::nothrow) std::uint8_t[static_cast<std::size_t>(length)]() : nullptr);
  if (!place) {
    log_format(6, "Failed to allocate space from the heap in %s", what);
    log_format(LOG_TRACE, "Aborting win32_tape:: %s at step 1", what);
    keep_system_error(ENOMEM);
    return DVX_SYSTEM_ERROR;
  }
  log_format(LOG_TRACE, "Exiting win32_tape:: %s with return code = %x (%p)", what, DVX_SUCCESS,
             static_cast<void*>(place.get()));
  return DVX_SUCCESS;
}

dvx_status win32_tape::sc_Inquiry(sense_buffer& place, std::int32_t length) {
  return provide("sc_Inquiry", place, length);
}

dvx_status win32_tape::sc_RequestSense(sense_buffer& place, std::int32_t length) {
  return provide("sc_RequestSense", place, length);
}

dvx_status win32_tape::sc_ModeSense(sense_buffer& place, std::int32_t length) {
  dvx_status st = provide("sc_ModeSense", place, length);
  // The flag sits in the third byte, so a buffer of 1 or 2 bytes, like one asked for without a
  // unit, stays all zero.
  if (dvx_ok(st) && length > 2 && unit_ && unit_->writeProtected()) place[2] |= 0x80;
  return st;
}

dvx_status win32_tape::sc_ModeSelect(std::int16_t value) {
  log_format(LOG_TRACE, "Entered win32_tape:: sc_ModeSelect with arg %d.", value);
  log_format(LOG_TRACE, "Exiting win32_tape:: sc_ModeSelect with return code = %x", DVX_SUCCESS);
  return DVX_SUCCESS;
}

// A transfer of another length than the last sets the unit's block size
// first. A failure there is reported, and the transfer is tried all the same
// (a unit may keep its block size and still take the block); the transfer's
// own result is the answer, since a block the unit took is on the tape and
// must count as written. The setting is tried again at the next transfer.
void win32_tape::transfer_size(std::int32_t length) {
  // After an open has set 16384, transfers of 80, 80 and 16384 bytes set the size at the first and
  // third only, if each setting succeeds. The unit is used unchecked here, so callers test unit_
  // first.
  if (length == block_size_) return;
  if (std::error_code ec = unit_->setBlockSize(static_cast<std::uint32_t>(length)))
    keep_system_error(ec.value());
  else
    block_size_ = length;
}

dvx_status win32_tape::sc_Write(const void* buffer, std::int32_t length) {
  log_format(LOG_TRACE, "Entered win32_tape:: sc_Write with args %p %d.", buffer, length);
  if (!unit_) return failed({EBADF, std::generic_category()});
  transfer_size(length);
  dvx_status st = DVX_SUCCESS;
  // The clamp comes before the cast: a length of -1 would otherwise become the largest size_t.
  if (std::error_code ec = unit_->write(buffer, static_cast<std::size_t>(std::max(length, 0))))
    st = failed(ec);
  log_format(LOG_TRACE, "Exiting win32_tape:: sc_Write with return code = %x", st);
  return st;
}

dvx_status win32_tape::sc_Read(void* buffer, std::int32_t length) {
  log_format(LOG_TRACE, "Entered win32_tape:: sc_Read with args %p %d.", buffer, length);
  if (!unit_) return failed({EBADF, std::generic_category()});
  transfer_size(length);
  dvx_status st = DVX_SUCCESS;
  std::size_t got = 0;
  // The count in got goes no further; the caller learns only the status.
  if (std::error_code ec = unit_->read(buffer, static_cast<std::size_t>(std::max(length, 0)), got))
    st = failed(ec);
  log_format(LOG_TRACE, "Exiting win32_tape:: sc_Read with return code = %x", st);
  return st;
}

dvx_status win32_tape::sc_TestUnitReady(std::int32_t retry) {
  log_trace("Entered win32_tape:: sc_TestUnitReady");
  // Stands as the answer when there is no unit, as the loop then never runs.
  std::error_code ec{EBADF, std::generic_category()};
  // The argument is a flag, not a count: 1 and 5 both give three attempts. They follow each other
  // without a pause, and only EAGAIN and EBUSY lead to another.
  for (int attempts = retry ? 3 : 1; unit_ && attempts > 0; --attempts) {
    ec = unit_->status();
    if (ec.value() != EAGAIN && ec.value() != EBUSY) break;
  }
  dvx_status st = ec ? failed(ec) : DVX_SUCCESS;
  log_format(LOG_TRACE, "Exiting win32_tape:: sc_TestUnitReady with return code = %x", st);
  return st;
}

dvx_status win32_tape::sc_Unload() {
  log_trace("Entered win32_tape:: sc_Unload");
  dvx_status st = DVX_SUCCESS;
  // Ejecting leaves unit_ in place; only sc_close gives it up.
  if (!unit_)
    st = failed({EBADF, std::generic_category()});
  else if (std::error_code ec = unit_->eject())
    st = failed(ec);
  log_format(LOG_TRACE, "Exiting win32_tape:: sc_Unload with return code = %x", st);
  return st;
}

dvx_status win32_tape::sc_command(std::int16_t command, std::int32_t count) {
  log_format(LOG_TRACE, "Entered win32_tape:: sc_command with args %d %d.", command, count);
  std::error_code ec;
  dvx_status st = DVX_SUCCESS;
  if (!unit_) {
    ec = {EBADF, std::generic_category()};
  } else {
    switch (command) {
      case TAPE_WRITE_MARKS: ec = unit_->writeFilemarks(static_cast<std::uint32_t>(count)); break;
      case TAPE_FORWARD_MARKS: ec = unit_->spaceFilemarks(count); break;
      // Backward commands take a positive count and negate it here: TAPE_BACK_MARKS with 2 spaces
      // by -2. Rewind and end of data ignore the count.
      case TAPE_BACK_MARKS: ec = unit_->spaceFilemarks(-count); break;
      case TAPE_FORWARD_BLOCKS: ec = unit_->spaceBlocks(count); break;
      case TAPE_BACK_BLOCKS: ec = unit_->spaceBlocks(-count); break;
      case TAPE_REWIND: ec = unit_->rewind(); break;
      case TAPE_END_OF_DATA: ec = unit_->spaceToEndOfData(); break;
      default:
        // The error is kept directly and ec stays clear, so the check below does not replace
        // DVX_BAD_COMMAND with DVX_SYSTEM_ERROR.
        log_format(LOG_NOTICE, "win32_tape:: sc_command received bad command = %d", command);
        keep_system_error(EINVAL);
        st = DVX_BAD_COMMAND;
    }
  }
  if (ec) st = failed(ec);
  log_format(LOG_TRACE, "Exiting win32_tape:: sc_command with return code = %x", st);
  return st;
}

}  // namespace tape
