#include "virtual_tape.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "torva/whole_write.h"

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

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string text(const char* format, auto... values) {
  char line[160];
  std::snprintf(line, sizeof line, format, values...);
  return line;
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
  nextAt_ = UNKNOWN_END;
  return {};
}

// The size is asked of the system only when a failed write left it unknown,
// not once per record.
std::uint64_t VirtualTape::imageSize() {
  if (end_ == UNKNOWN_END) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return 0;
    end_ = static_cast<std::uint64_t>(st.st_size);
  }
  return end_;
}

std::error_code VirtualTape::damaged(std::uint64_t at, const std::string& what) {
  fault_ = text("at byte %" PRIu64 ": %s", at, what.c_str());
  return error(EBADMSG);
}

std::error_code VirtualTape::lengthAt(std::uint64_t at, std::uint32_t& length) {
  if (at == nextAt_) {
    length = next_;
    return {};
  }
  std::uint8_t b[4];
  ssize_t n = ::pread(fd_, b, 4, static_cast<off_t>(at));
  if (n != 4) return error(n < 0 ? errno : EIO);
  length = le32(b);
  return {};
}

std::error_code VirtualTape::ahead(std::uint64_t at, Mark& mark, std::uint32_t& length) {
  std::uint64_t size = imageSize();
  mark = Mark::end;
  if (at >= size) return {};
  if (size - at < 4) return damaged(at, "the image ends inside a length word");
  if (auto ec = lengthAt(at, length)) return ec;
  if (length == END_OF_MEDIUM) return {};
  if (length & ERROR_FLAG)
    return damaged(at, text("the length word 0x%08" PRIx32 " carries the error flag", length));
  if (length != 0 && framed(length) > size - at)
    return damaged(at, text("a record of %" PRIu32 " bytes runs past the end of the image (%" PRIu64
                            " bytes)",
                            length, size));
  mark = length == 0 ? Mark::tape_mark : Mark::record;
  return {};
}

std::error_code VirtualTape::behind(std::uint64_t at, Mark& mark, std::uint32_t& length) {
  mark = Mark::end;
  if (at == 0) return {};
  if (at < 4) return damaged(at, "the image starts inside a length word");
  if (auto ec = lengthAt(at - 4, length)) return ec;
  if (length & ERROR_FLAG)
    return damaged(at - 4, text("the length word 0x%08" PRIx32 " carries the error flag", length));
  if (length != 0 && framed(length) > at)
    return damaged(at - 4, text("a record of %" PRIu32 " bytes would start before the image",
                                length));
  mark = length == 0 ? Mark::tape_mark : Mark::record;
  return {};
}

std::error_code VirtualTape::checkTail(std::uint64_t at, std::uint32_t length,
                                       const std::uint8_t* after, std::size_t bytes) {
  std::uint32_t tail = le32(after);
  if (tail != length)
    return damaged(at, text("the lengths around a record differ (%" PRIu32 " before, %" PRIu32
                            " after)",
                            length, tail));
  if (bytes >= 8) {
    nextAt_ = at + framed(length);
    next_ = le32(after + 4);
  }
  return {};
}

std::size_t VirtualTape::afterRecord(std::uint64_t at, std::uint32_t length) {
  std::uint64_t tail = at + framed(length) - 4;
  return imageSize() - tail >= 8 ? 8 : 4;
}

std::error_code VirtualTape::passRecord(std::uint64_t at, std::uint32_t length) {
  std::uint8_t after[8];
  std::size_t bytes = afterRecord(at, length);
  ssize_t n = ::pread(fd_, after, bytes, static_cast<off_t>(at + framed(length) - 4));
  if (n != static_cast<ssize_t>(bytes)) return error(n < 0 ? errno : EIO);
  return checkTail(at, length, after, bytes);
}

std::error_code VirtualTape::writable() {
  if (auto ec = load()) return ec;
  if (readOnly_) return error(EROFS);
  // What follows the written record is no longer part of the tape. Cut only
  // when something does follow: not once per block while recording.
  if (imageSize() != position_) {
    end_ = nextAt_ = UNKNOWN_END;
    if (::ftruncate(fd_, static_cast<off_t>(position_)) != 0) return error(errno);
    end_ = position_;
  }
  return {};
}

std::error_code VirtualTape::append(const iovec* parts, int count) {
  nextAt_ = UNKNOWN_END;
  std::uint64_t size = 0;
  for (int i = 0; i < count; ++i) size += parts[i].iov_len;
  if (std::error_code ec = writeWholeAt(fd_, {parts, static_cast<std::size_t>(count)}, position_)) {
    // Whatever part of the frame reached the image has been cut off again,
    // unless the cut failed too: the next write or the size asked tells.
    end_ = UNKNOWN_END;
    // An image that may grow no further is a tape at its end.
    return ec.value() == EFBIG ? error(ENOSPC) : ec;
  }
  position_ += size;
  end_ = position_;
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
  return append(parts, 3);
}

// A tape mark is where a drive empties its buffer onto the medium: here the
// image's data reaches the disc, and a write-back failure shows.
std::error_code VirtualTape::writeFilemarks(std::uint32_t count) {
  if (auto ec = writable()) return ec;
  std::vector<std::uint8_t> marks(4u * count, 0);
  iovec part{marks.data(), marks.size()};
  if (auto ec = append(&part, 1)) return ec;
  if (::fdatasync(fd_) != 0) return error(errno);
  return {};
}

std::error_code VirtualTape::read(void* data, std::size_t length, std::size_t& got) {
  got = 0;
  if (auto ec = load()) return ec;
  Mark mark;
  std::uint32_t n = 0;
  if (auto ec = ahead(position_, mark, n)) return ec;
  if (mark == Mark::end) return error(EIO);
  if (mark == Mark::tape_mark) {
    position_ += 4;
    return error(ENODATA);
  }
  if (n > length) {
    // Too long for the buffer: nothing is delivered, and the tape passes it.
    if (auto ec = passRecord(position_, n)) return ec;
    position_ += framed(n);
    return error(EOVERFLOW);
  }
  // The data, the length after it and the next length word in one call.
  std::size_t pad = n & 1u, bytes = afterRecord(position_, n);
  std::uint8_t after[9];
  iovec parts[] = {{data, n}, {after, pad + bytes}};
  ssize_t done = ::preadv(fd_, parts, 2, static_cast<off_t>(position_ + 4));
  if (done != static_cast<ssize_t>(n + pad + bytes)) return error(done < 0 ? errno : EIO);
  if (auto bad = checkTail(position_, n, after + pad, bytes)) return bad;
  position_ += framed(n);
  got = n;
  return {};
}

std::error_code VirtualTape::space(std::int32_t count, bool recordsCount) {
  if (auto ec = load()) return ec;
  bool forward = count > 0;
  for (std::int64_t passed = 0, wanted = std::abs(static_cast<std::int64_t>(count)); passed < wanted;) {
    Mark mark;
    std::uint32_t n = 0;
    if (auto ec = forward ? ahead(position_, mark, n) : behind(position_, mark, n)) return ec;
    if (mark == Mark::end) return error(EIO);
    if (forward && mark == Mark::record)
      if (auto ec = passRecord(position_, n)) return ec;
    std::uint64_t step = mark == Mark::tape_mark ? 4 : framed(n);
    position_ = forward ? position_ + step : position_ - step;
    // Spacing over records stops at a tape mark, on its far side.
    if (mark == Mark::tape_mark && recordsCount) return error(ENODATA);
    if (mark == Mark::tape_mark || recordsCount) ++passed;
  }
  return {};
}

std::error_code VirtualTape::spaceFilemarks(std::int32_t count) { return space(count, false); }
std::error_code VirtualTape::spaceBlocks(std::int32_t count) { return space(count, true); }

std::error_code VirtualTape::rewind() {
  if (auto ec = load()) return ec;
  position_ = 0;
  return {};
}

std::error_code VirtualTape::spaceToEndOfData() {
  if (auto ec = load()) return ec;
  for (;;) {
    Mark mark;
    std::uint32_t n = 0;
    if (auto ec = ahead(position_, mark, n)) return ec;
    if (mark == Mark::end) return {};
    if (mark == Mark::record)
      if (auto ec = passRecord(position_, n)) return ec;
    position_ += mark == Mark::tape_mark ? 4 : framed(n);
  }
}

}  // namespace torva
