/*
 * Carries out each tape operation as a system call on one descriptor of the Linux tape driver and
 * turns the outcome into the error numbers TapeUnit promises. Position and block mode are kept by
 * the driver, so nothing is cached here and calls act in the order they are made. Motion, marks
 * and block mode all pass through operation, while the two queries ask the driver for its status
 * afresh.
 */
#include "scsi_tape.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mtio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace torva {

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }
}  // namespace

std::unique_ptr<TapeUnit> ScsiTape::open(const std::string& device, std::error_code& ec) {
  // Non-blocking, so a drive without a cartridge opens too; a write-protected
  // cartridge only opens for reading.
  int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && (errno == EROFS || errno == EACCES))
    fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ec = last_error();
    return nullptr;
  }
  // Non-blocking mode served only to open an empty drive; with the flag cleared, later calls wait
  // for the drive to finish.
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  ec.clear();
  return std::make_unique<ScsiTape>(fd);
}

ScsiTape::~ScsiTape() { ::close(fd_); }

std::error_code ScsiTape::operation(short op, int count) {
  mtop m{op, count};
  if (::ioctl(fd_, MTIOCTOP, &m) != 0) return last_error();
  return {};
}

std::error_code ScsiTape::status() {
  mtget g{};
  if (::ioctl(fd_, MTIOCGET, &g) != 0) return last_error();
  // The status query succeeds on an empty drive too, so a missing cartridge must be read from its
  // flags.
  if (!GMT_ONLINE(g.mt_gstat) || GMT_DR_OPEN(g.mt_gstat)) return {ENOMEDIUM, std::generic_category()};
  return {};
}

bool ScsiTape::writeProtected() {
  mtget g{};
  return ::ioctl(fd_, MTIOCGET, &g) == 0 && GMT_WR_PROT(g.mt_gstat);
}

// Variable block mode: each transfer is one record of its own length.
std::error_code ScsiTape::setBlockSize(std::uint32_t) {
  // Asked first so that an empty drive is reported as ENOMEDIUM, not as whatever the mode change
  // would fail with.
  if (auto ec = status()) return ec;
  return operation(MTSETBLK, 0);
}

std::error_code ScsiTape::write(const void* data, std::size_t length) {
  ssize_t n = ::write(fd_, data, length);
  if (n < 0) return last_error();
  if (static_cast<std::size_t>(n) != length) return {ENOSPC, std::generic_category()};
  return {};
}

std::error_code ScsiTape::read(void* data, std::size_t length, std::size_t& got) {
  ssize_t n = ::read(fd_, data, length);
  got = 0;
  // In variable block mode the driver answers ENOMEM when the record is longer than the buffer.
  if (n < 0) return errno == ENOMEM ? std::error_code{EOVERFLOW, std::generic_category()} : last_error();
  if (n == 0) return {ENODATA, std::generic_category()};  // the driver has passed the tape mark
  got = static_cast<std::size_t>(n);
  return {};
}

std::error_code ScsiTape::writeFilemarks(std::uint32_t count) {
  // A count of 0 is passed on as well: it writes no mark but makes the driver flush its buffer.
  return operation(MTWEOF, static_cast<int>(count));
}

std::error_code ScsiTape::spaceFilemarks(std::int32_t count) {
  if (count == 0) return {};
  // The driver takes a direction and a positive count, so -2 becomes MTBSF with 2.
  return count > 0 ? operation(MTFSF, count) : operation(MTBSF, -count);
}

std::error_code ScsiTape::spaceBlocks(std::int32_t count) {
  if (count == 0) return {};
  return count > 0 ? operation(MTFSR, count) : operation(MTBSR, -count);
}

std::error_code ScsiTape::rewind() { return operation(MTREW, 1); }
std::error_code ScsiTape::spaceToEndOfData() { return operation(MTEOM, 1); }
std::error_code ScsiTape::eject() { return operation(MTOFFL, 1); }

}  // namespace torva
