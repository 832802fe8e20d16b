#include "file_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "system_error.h"
#include "tape/tape_log.h"

namespace tape {

namespace {
constexpr std::int32_t NO_SPLIT = 0x7FFFFFFF;

// Access and creation of a disc file by open mode; -1 for modes that have none.
int open_flags(std::int16_t mode) {
  switch (mode) {
    case 0:
    case 8: return O_RDWR | O_CREAT | O_APPEND;  // an existing file is appended to
    case 1:
    case 9: return O_RDONLY;
    case 2:
    case 10: return O_WRONLY | O_CREAT | O_EXCL;
    default: return -1;
  }
}
}  // namespace

bool safe_entry_name(const char* name) {
  std::string_view n = name ? name : "";
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos &&
         n.find('\\') == std::string_view::npos;
}

file::file(const char* path_base, drive_record& record, std::int32_t disc_file_size)
    : tape(path_base, record), directory_(path_base ? path_base : ""), current_(directory_) {
  if (disc_file_size > 0 && disc_file_size != NO_SPLIT)
    split_kilobytes_ = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(disc_file_size) / 1024);
}

file::~file() { close_disc_file(); }

bool file::close_disc_file() {
  if (fd_ < 0) return true;
  // A write-back failure shows only here: a recorded file that did not reach
  // the disc must not be reported as closed.
  bool ok = ::fdatasync(fd_) == 0 || errno == EINVAL;
  if (!ok) keep_system_error(errno);
  if (::close(fd_) != 0 && ok) {
    keep_system_error(errno);
    ok = false;
  }
  fd_ = -1;
  return ok;
}

dvx_status file::dvx_load() { return DVX_NO_ACTION; }
dvx_status file::dvx_allocate() { return file_setup(); }
dvx_status file::dvx_deallocate() { return file_setup(); }
dvx_status file::dvx_unload() { return file_setup(); }
dvx_status file::dvx_identify() { return DVX_UNSUPPORTED; }
dvx_status file::dvx_rewind() { return DVX_UNSUPPORTED; }

dvx_status file::tape_open(const std::string& path) {
  if (::mkdir(path.c_str(), 0775) != 0 && errno != EEXIST) {
    report_system_error();
    log_format(LOG_TRACE, "Aborting file:: tape_open at step 1 with return code = %x",
               DVX_SYSTEM_ERROR);
    return DVX_SYSTEM_ERROR;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    keep_system_error(errno ? errno : ENOTDIR);
    log_format(LOG_TRACE, "Aborting file:: tape_open at step 2 with return code = %x",
               DVX_SYSTEM_ERROR);
    return DVX_SYSTEM_ERROR;
  }
  current_ = path;
  log_format(LOG_TRACE, "Current directory is now %s", path.c_str());
  return DVX_SUCCESS;
}

dvx_status file::file_setup() {
  log_trace("Entering file:: file_setup");
  dvx_status st = tape_open(directory_);
  log_format(LOG_TRACE, "Exiting file:: file_setup with return code = %x", st);
  return st;
}

dvx_status file::dvx_mount(const char* volume_name) {
  log_format(LOG_TRACE, "Entered file:: dvx_mount with arg %s.", volume_name);
  dvx_status st;
  if (!safe_entry_name(volume_name)) {
    keep_system_error(EINVAL);
    st = DVX_SYSTEM_ERROR;
  } else {
    // A volume always lies directly under the file path base.
    st = tape_open(directory_ + "/" + volume_name);
  }
  log_format(LOG_TRACE, "Exiting file:: dvx_mount with return code = %x", st);
  return st;
}

dvx_status file::dvx_init(const char* volume_name, std::int16_t, std::int16_t, const char*) {
  log_format(LOG_TRACE, "Entered file:: dvx_init with arg %s.", volume_name);
  if (!safe_entry_name(volume_name)) {
    keep_system_error(EINVAL);
    log_format(LOG_TRACE, "Aborting file:: dvx_init with return code = %x", DVX_SYSTEM_ERROR);
    return DVX_SYSTEM_ERROR;
  }
  // The volume's directory is made; files already recorded in it are kept.
  tape_open(directory_ + "/" + volume_name);
  current_ = directory_;
  log_format(LOG_TRACE, "Exiting file:: dvx_init with return code = %x", DVX_SUCCESS);
  return DVX_SUCCESS;
}

dvx_status file::dvx_openfile(std::int16_t mode, std::int16_t label_type,
                              std::int32_t record_length, std::int32_t block_length,
                              const char* file_name) {
  log_format(LOG_TRACE, "Entering file:: dvx_openfile - filename=%s, mode=%d", file_name, mode);
  auto abort = [](dvx_status st) {
    log_format(LOG_TRACE, "Aborting file:: dvx_openfile with return code = %x", st);
    return st;
  };
  int flags = open_flags(mode);
  if (flags < 0) return abort(DVX_UNSUPPORTED);
  if (!safe_entry_name(file_name)) {
    keep_system_error(EINVAL);
    return abort(DVX_SYSTEM_ERROR);
  }
  // The part before (a split) or a file left open (a dismount after a failed
  // write) is closed first; if its data may not have reached the disc, that
  // is the answer, not a fresh file.
  if (!close_disc_file()) return abort(DVX_SYSTEM_ERROR);
  std::string disc_name = file_name;
  if (split_kilobytes_) {
    drive_info info;
    get_drive_info(info);
    disc_name += format_text("_%d", info.drive_info_b);
    info.drive_info_b += 1;
    put_drive_info(info);
  }
  int fd = ::open((current_ + "/" + disc_name).c_str(), flags | O_CLOEXEC, 0664);
  if (fd < 0) {
    report_system_error();
    return abort(DVX_SYSTEM_ERROR);
  }
  fd_ = fd;
  put_open_parameters(file_name, label_type, mode, block_length, record_length);
  dvx_update_statistics();
  log_format(LOG_TRACE, "Exiting tape:: dvx_openfile with return code = %x", DVX_SUCCESS);
  return DVX_SUCCESS;
}

dvx_status file::dvx_closefile() {
  log_trace("Entering file:: dvx_closefile");
  clear_open_parameters();
  clear_statistics();
  dvx_status st = close_disc_file() ? DVX_SUCCESS : DVX_SYSTEM_ERROR;
  log_format(LOG_TRACE, "Exiting file:: dvx_closefile with return code = %x", st);
  return st;
}

dvx_status file::dvx_write(const void* buffer, std::int32_t length) {
  log_trace("Entering file:: dvx_write");
  const auto* bytes = static_cast<const char*>(buffer);
  std::int32_t done = 0;
  while (done < length) {
    ssize_t n = ::write(fd_, bytes + done, static_cast<std::size_t>(length - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      keep_system_error(n < 0 ? errno : ENOSPC);
      log_format(LOG_TRACE, "Exiting file:: dvx_write with return code = %x", DVX_SYSTEM_ERROR);
      return DVX_SYSTEM_ERROR;
    }
    done += static_cast<std::int32_t>(n);
  }
  count_block(length, true);
  dvx_status st = DVX_SUCCESS;
  if (split_kilobytes_) {
    drive_info info;
    get_drive_info(info);
    statistics_record s;
    get_statistics(s);
    if (s.kilobytes / split_kilobytes_ >= static_cast<std::uint32_t>(info.drive_info_b))
      st = dvx_openfile(info.mode, info.label_type, info.record_length, info.block_length,
                        info.file_name);
  }
  log_format(LOG_TRACE, "Exiting file:: dvx_write with return code = %x", st);
  return st;
}

dvx_status file::dvx_read(void* buffer, std::int32_t length) {
  log_trace("Entering file:: dvx_read");
  ssize_t n = ::read(fd_, buffer, static_cast<std::size_t>(length));
  dvx_status st = DVX_SUCCESS;
  if (n < 0) {
    report_system_error();
    st = DVX_SYSTEM_ERROR;
  } else {
    count_block(length, false);
  }
  log_format(LOG_TRACE, "Exiting file:: dvx_read with return code = %x", st);
  return st;
}

void file::dvx_update_statistics() {
  log_trace("Entering file:: dvx_update_statistics");
  update_statistics_whole_seconds();
  log_trace("Exiting file:: dvx_update_statistics");
}

}  // namespace tape
