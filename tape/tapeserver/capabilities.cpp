/*
 * Keeps the capability table on disk between runs as a raw image of the array.
 * restore_capabilities fills the table from the file, or writes a new file from the table it was
 * given, and save_capabilities later overwrites that file in place. Problems at start-up end the
 * process through fatal, while a failed save leaves the server running with the table in memory.
 */
#include "capabilities.h"

#include <fcntl.h>
#include <unistd.h>

#include "tape/tape_log.h"

namespace tape {

namespace {
// Writes the table over the start of the open file and closes it; false when
// either failed.
bool write_table(int fd, const capability_table& table) {
  bool ok = ::pwrite(fd, table.data(), sizeof table, 0) == static_cast<ssize_t>(sizeof table);
  // close comes first in the test so that the descriptor is released even after a failed or short
  // write.
  return ::close(fd) == 0 && ok;
}
}  // namespace

std::string capabilities_path(const std::string& config_directory) {
  return config_directory + "/TS_capabilities";
}

void restore_capabilities(const std::string& path, capability_table& table) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t n = ::read(fd, table.data(), sizeof table);
    ::close(fd);
    if (n < 0)
      fatal(1, format_text("Unable to read capability file %s - This must be fixed - exiting.",
                           path.c_str()));
    log_text(LOG_INFO, "Capabilities restored.");
    return;
  }
  log_text(LOG_INFO, "Unable to read capabilities file.");
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    fatal(1, format_text("Unable to create capability file %s - This must be fixed - exiting.",
                         path.c_str()));
  log_format(LOG_INFO, "Created capabilities file %s.", path.c_str());
  if (!write_table(fd, table))
    fatal(1, format_text("Unable to write capability file %s - This must be fixed - exiting.",
                         path.c_str()));
}

void save_capabilities(const std::string& path, const capability_table& table) {
  // Without O_CREAT a file removed since start-up is not made again; the save only warns.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    log_text(LOG_WARNING, "Unable to open capabilities file for write.");
    return;
  }
  if (!write_table(fd, table))
    log_text(LOG_WARNING, "Unable to write capabilities file.");
}

}  // namespace tape
