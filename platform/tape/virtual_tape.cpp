#include "virtual_tape.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace torva {

namespace {
constexpr std::uint32_t END_OF_MEDIUM = 0xFFFFFFFF;
constexpr std::uint32_t ERROR_FLAG = 0x80000000;
constexpr std::size_t LABEL_SIZE = 80;

std::error_code error(int code) { return {code, std::generic_category()}; }

// Bytes a record of this length takes in the image: both lengths and the
// data padded to an even count.
std::uint64_t framed(std::uint32_t length) { return 8u + length + (length & 1u); }

void put_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

VirtualTape::~VirtualTape() {
  if (fd_ >= 0) ::close(fd_);
}

std::error_code VirtualTape::load() {
  if (fd_ >= 0) return {};
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return error(errno == ENOENT ? ENOMEDIUM : errno);
  // Permissions decide write protection, also for a privileged user.
  readOnly_ = (st.st_mode & 0222) == 0;
  fd_ = ::open(path_.c_str(), (readOnly_ ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd_ < 0) return error(errno);
  position_ = 0;
  end_ = static_cast<std::uint64_t>(st.st_size);
  return {};
}

VirtualTape::Mark VirtualTape::ahead(std::uint64_t at, std::uint32_t& length) {
  std::uint8_t b[4];
  if (::pread(fd_, b, 4, static_cast<off_t>(at)) != 4) return Mark::none;
  length = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  if (length == 0) return Mark::tape_mark;
  if (length == END_OF_MEDIUM || (length & ERROR_FLAG)) return Mark::none;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || at + framed(length) > static_cast<std::uint64_t>(st.st_size))
    return Mark::none;
  return Mark::record;
}

VirtualTape::Mark VirtualTape::behind(std::uint64_t at, std::uint32_t& length) {
  if (at < 4) return Mark::none;
  std::uint8_t b[4];
  if (::pread(fd_, b, 4, static_cast<off_t>(at - 4)) != 4) return Mark::none;
  length = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  if (length == 0) return Mark::tape_mark;
  if ((length & ERROR_FLAG) || at < framed(length)) return Mark::none;
  return Mark::record;
}

std::error_code VirtualTape::writable() {
  if (auto ec = load()) return ec;
  if (readOnly_) return error(EROFS);
  // What follows the written record is no longer part of the tape. Cut only
  // when something does follow: not once per block while recording.
  if (end_ != position_) {
    end_ = UNKNOWN_END;
    if (::ftruncate(fd_, static_cast<off_t>(position_)) != 0) return error(errno);
    end_ = position_;
  }
  return {};
}

std::error_code VirtualTape::write(const void* data, std::size_t length) {
  if (length == 0 || length >= ERROR_FLAG) return error(EINVAL);
  if (auto ec = load()) return ec;
  auto n = static_cast<std::uint32_t>(length);
  if (capacity_ && length > LABEL_SIZE && position_ + framed(n) > capacity_) return error(ENOSPC);
  if (auto ec = writable()) return ec;
  // The frame around the caller's data, written with it in one call: the
  // data itself is never copied.
  std::uint8_t head[4], tail[5] = {};
  std::size_t pad = n & 1u;
  put_le32(head, n);
  put_le32(tail + pad, n);
  iovec parts[] = {{head, sizeof head}, {const_cast<void*>(data), length}, {tail, pad + 4}};
  auto size = static_cast<std::size_t>(framed(n));
  return written(::pwritev(fd_, parts, 3, static_cast<off_t>(position_)), size);
}

std::error_code VirtualTape::written(ssize_t done, std::size_t size) {
  if (done < 0 || static_cast<std::size_t>(done) != size) {
    // A write that stopped short set no error of its own: the image's file
    // system had no room for the rest. A part of it may stand in the image.
    std::error_code ec = error(done < 0 ? errno : ENOSPC);
    end_ = UNKNOWN_END;
    return ec;
  }
  position_ += size;
  end_ = position_;
  return {};
}

// A tape mark is where a drive empties its buffer onto the medium: here the
// image's data reaches the disc, and a write-back failure shows.
std::error_code VirtualTape::writeFilemarks(std::uint32_t count) {
  if (auto ec = writable()) return ec;
  std::vector<std::uint8_t> marks(4u * count, 0);
  if (count)
    if (auto ec = written(::pwrite(fd_, marks.data(), marks.size(), static_cast<off_t>(position_)),
                          marks.size()))
      return ec;
  if (::fdatasync(fd_) != 0) return error(errno);
  return {};
}

std::error_code VirtualTape::read(void* data, std::size_t length, std::size_t& got) {
  got = 0;
  if (auto ec = load()) return ec;
  std::uint32_t n = 0;
  switch (ahead(position_, n)) {
    case Mark::none: return error(EIO);
    case Mark::tape_mark:
      position_ += 4;
      return error(ENODATA);
    case Mark::record: break;
  }
  std::size_t copy = std::min<std::size_t>(n, length);
  if (::pread(fd_, data, copy, static_cast<off_t>(position_ + 4)) != static_cast<ssize_t>(copy))
    return error(EIO);
  position_ += framed(n);
  got = n;
  return n > length ? error(EOVERFLOW) : std::error_code{};
}

std::error_code VirtualTape::spaceFilemarks(std::int32_t count) {
  if (auto ec = load()) return ec;
  std::uint32_t n = 0;
  for (std::int32_t passed = 0; passed < std::abs(count);) {
    Mark m = count > 0 ? ahead(position_, n) : behind(position_, n);
    if (m == Mark::none) return error(EIO);
    std::uint64_t step = m == Mark::tape_mark ? 4 : framed(n);
    position_ = count > 0 ? position_ + step : position_ - step;
    if (m == Mark::tape_mark) ++passed;
  }
  return {};
}

std::error_code VirtualTape::spaceBlocks(std::int32_t count) {
  if (auto ec = load()) return ec;
  std::uint32_t n = 0;
  for (std::int32_t i = 0; i < std::abs(count); ++i) {
    Mark m = count > 0 ? ahead(position_, n) : behind(position_, n);
    if (m == Mark::none) return error(EIO);
    std::uint64_t step = m == Mark::tape_mark ? 4 : framed(n);
    position_ = count > 0 ? position_ + step : position_ - step;
    // Spacing over records stops at a tape mark, on its far side.
    if (m == Mark::tape_mark) return error(ENODATA);
  }
  return {};
}

std::error_code VirtualTape::rewind() {
  if (auto ec = load()) return ec;
  position_ = 0;
  return {};
}

std::error_code VirtualTape::spaceToEndOfData() {
  if (auto ec = load()) return ec;
  std::uint32_t n = 0;
  for (Mark m; (m = ahead(position_, n)) != Mark::none;)
    position_ += m == Mark::tape_mark ? 4 : framed(n);
  return {};
}

}  // namespace torva
