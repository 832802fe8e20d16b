#include "torva/whole_write.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace torva {

namespace {

std::uint64_t totalSize(std::span<const iovec> parts) {
  std::uint64_t size = 0;
  for (const iovec& part : parts) size += part.iov_len;
  return size;
}

// One write of parts at offset, retried when a signal interrupts it; -1 with
// errno on failure.
ssize_t writeAt(int fd, std::span<const iovec> parts, std::uint64_t offset) {
  ssize_t n;
  do {
    n = ::pwritev(fd, parts.data(), static_cast<int>(parts.size()), static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

std::error_code writeWholeAt(int fd, std::span<const iovec> parts, std::uint64_t offset) {
  if (parts.size() > IOV_MAX) return std::make_error_code(std::errc::invalid_argument);
  const std::uint64_t size = totalSize(parts);
  if (size == 0) return {};
  // Nearly every record goes in one call: only a short write needs a list of
  // what is left, so recording allocates nothing per block.
  ssize_t n = writeAt(fd, parts, offset);
  if (n > 0 && static_cast<std::uint64_t>(n) == size) return {};
  std::vector<iovec> left(parts.begin(), parts.end());
  std::size_t first = 0;
  std::uint64_t at = offset;
  while (n > 0) {
    at += static_cast<std::uint64_t>(n);
    for (auto done = static_cast<std::size_t>(n); done > 0 || left[first].iov_len == 0;) {
      std::size_t step = std::min(done, left[first].iov_len);
      left[first].iov_base = static_cast<char*>(left[first].iov_base) + step;
      left[first].iov_len -= step;
      done -= step;
      if (left[first].iov_len == 0 && ++first == left.size()) return {};
    }
    n = writeAt(fd, std::span(left).subspan(first), at);
  }
  // A regular file that takes nothing without saying why is full.
  std::error_code ec{n < 0 ? errno : ENOSPC, std::generic_category()};
  if (at != offset) (void)::ftruncate(fd, static_cast<off_t>(offset));
  return ec;
}

}  // namespace torva
