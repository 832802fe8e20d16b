#include "torva/whole_write.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace torva {

std::error_code writeWholeAt(int fd, std::span<const iovec> parts, std::uint64_t offset) {
  std::vector<iovec> left(parts.begin(), parts.end());
  std::size_t first = 0;
  std::uint64_t at = offset;
  auto skip_empty = [&] {
    while (first < left.size() && left[first].iov_len == 0) ++first;
  };
  skip_empty();
  while (first < left.size()) {
    ssize_t n = ::pwritev(fd, left.data() + first, static_cast<int>(left.size() - first),
                          static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A regular file that takes nothing without saying why is full.
      std::error_code ec{n < 0 ? errno : ENOSPC, std::generic_category()};
      if (at != offset) (void)::ftruncate(fd, static_cast<off_t>(offset));
      return ec;
    }
    at += static_cast<std::uint64_t>(n);
    for (auto done = static_cast<std::size_t>(n); done > 0;) {
      std::size_t step = std::min(done, left[first].iov_len);
      left[first].iov_base = static_cast<char*>(left[first].iov_base) + step;
      left[first].iov_len -= step;
      done -= step;
      skip_empty();
    }
  }
  return {};
}

}  // namespace torva
