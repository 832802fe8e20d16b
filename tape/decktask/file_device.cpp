#include "file_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "system_error.h"
#include "tape/shm_layout.h"
#include "tape/tape_log.h"
#include "torva/whole_write.h"

namespace tape {

namespace {
constexpr std::int32_t NO_SPLIT = 0x7FFFFFFF;

// Access and creation of a disc file by open mode; -1 for modes that have none.
int open_flags(std::int16_t mode) {
  switch (mode) {
    case 0:
    case 8: return O_RDWR | O_CREAT;  // an existing file is appended to
    case 1:
    case 9: return O_RDONLY;
    case 2:
    case 10: return O_WRONLY | O_CREAT | O_EXCL;
    default: return -1;
  }
}

bool appending(std::int16_t mode) { return mode == 0 || mode == 8; }
bool reading(std::int16_t mode) { return mode == 1 || mode == 9; }

// The answer to an open of a file that a drive (of this or any tape server)
// holds open to write: its end may be a block that drive is writing right
// now, and two writers would write over each other's blocks.
void keep_file_in_use() {
  keep_failure(EBUSY, "Another drive is writing this file: open refused, nothing cut or written");
}

// The part number of a disc file of a split file: name_<n>, n as this device writes it.
int part_number(std::string_view entry, std::string_view file_name) {
  if (entry.size() <= file_name.size() + 1 || entry.substr(0, file_name.size()) != file_name ||
      entry[file_name.size()] != '_')
    return -1;
  std::string_view digits = entry.substr(file_name.size() + 1);
  if (digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) return -1;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Whether the end of a disc file, from its last whole record of
// record_bytes on (or from its start), is a block torn by a crash: one block
// starts where the last whole record ends, no other block starts anywhere in
// the bytes read (as in a file recorded with smaller blocks), and the torn
// block lacks some of its data, so nothing whole is cut with it. A file
// recorded with larger blocks ends elsewhere than at a block's start.
bool ends_in_torn_block(int fd, std::uint64_t size, std::uint64_t record_bytes) {
  const std::uint64_t torn = size % record_bytes;
  const std::uint64_t from = size - torn >= record_bytes ? size - torn - record_bytes : 0;
  std::vector<char> end(static_cast<std::size_t>(size - from));
  if (::pread(fd, end.data(), end.size(), static_cast<off_t>(from)) != static_cast<ssize_t>(end.size()))
    return false;
  const std::string_view bytes(end.data(), end.size());
  const std::string_view magic(data_block_magic, sizeof data_block_magic);
  const std::size_t tear = static_cast<std::size_t>(size - torn - from);
  const std::string_view tail = bytes.substr(tear);
  if (!magic.starts_with(tail.substr(0, magic.size()))) return false;
  for (std::size_t at = bytes.find(magic, 1); at != std::string_view::npos; at = bytes.find(magic, at + 1))
    if (at != tear) return false;
  data_block_header header{};
  if (tail.size() < sizeof header) return true;
  std::memcpy(&header, tail.data(), sizeof header);
  return tail.size() < sizeof header + header.data_length;
}
}  // namespace

bool safe_entry_name(const char* name) {
  std::string_view n = name ? name : "";
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos &&
         n.find('\\') == std::string_view::npos;
}

file::file(const char* path_base, drive_record& record, std::int32_t disc_file_size,
           std::int32_t record_bytes)
    : tape(path_base, record), directory_(path_base ? path_base : ""), current_(directory_) {
  if (disc_file_size > 0 && disc_file_size != NO_SPLIT)
    split_bytes_ = static_cast<std::uint64_t>(disc_file_size);
  if (record_bytes > 0) record_bytes_ = static_cast<std::uint64_t>(record_bytes);
}

file::~file() { close_disc_file(); }

bool file::close_part() {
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

bool file::end_disc_file() {
  // The failed write cut its record back; should that cut have failed too,
  // this one leaves the file ending on its last whole record all the same.
  if (write_failed() && fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(part_bytes_)) != 0)
    log_format(LOG_WARNING, "Unable to cut the file back to its last whole record: %s",
               std::strerror(errno));
  return close_part();
}

bool file::close_disc_file() {
  bool ok = end_disc_file();
  return dvx_ok(file_closed(ok ? DVX_SUCCESS : DVX_SYSTEM_ERROR));
}

// A file left open (its volume given up, or another file opened, without a
// close) still has its write-back checked and its failed record cut off. A
// split file whose next part could not be started has no part open, and
// its failed write is still this answer.
dvx_status file::end_file_left_open() {
  if (fd_ >= 0) log_trace("file:: a file left open is closed");
  return close_disc_file() ? DVX_SUCCESS : DVX_SYSTEM_ERROR;
}

dvx_status file::give_up_volume() {
  dvx_status ended = end_file_left_open();
  return after_ending(ended, file_setup());
}

dvx_status file::dvx_load() { return DVX_NO_ACTION; }
dvx_status file::dvx_allocate() { return file_setup(); }
dvx_status file::dvx_deallocate() { return give_up_volume(); }
dvx_status file::dvx_unload() { return give_up_volume(); }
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
  bool found = ::stat(path.c_str(), &st) == 0;
  if (!found || !S_ISDIR(st.st_mode)) {
    // A plain file of that name is in the way of the directory.
    keep_system_error(found ? ENOTDIR : errno);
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

int file::last_part(const std::string& file_name) const {
  int last = -1;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(current_, ec))
    last = std::max(last, part_number(entry.path().filename().native(), file_name));
  return last;
}

dvx_status file::open_part(int part) {
  std::string disc_name = split_bytes_ ? format_text("%s_%d", file_name_.c_str(), part) : file_name_;
  // Opened without waiting: a pipe (or a directory) where a recorded file
  // belongs is refused instead of holding the drive task up.
  int fd = ::open((current_ + "/" + disc_name).c_str(),
                  open_flags(mode_) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0664);
  if (fd < 0) {
    keep_system_error(errno);
    return DVX_SYSTEM_ERROR;
  }
  // A drive writes a file only while it holds it, and looks at its end only
  // then: the lock goes with the drive task, however it ends. (A file system
  // without such locks is written as it was before them.)
  struct stat st {};
  bool refused = true;
  if (!reading(mode_) && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    keep_file_in_use();
  else if (::fstat(fd, &st) != 0)
    keep_system_error(errno);
  else if (S_ISFIFO(st.st_mode) || S_ISDIR(st.st_mode))
    keep_system_error(EINVAL);
  else
    refused = false;
  if (refused) {
    ::close(fd);
    return DVX_SYSTEM_ERROR;
  }
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (appending(mode_) && !cut_torn_record(fd, disc_name, size)) {
    ::close(fd);
    return DVX_SYSTEM_ERROR;
  }
  fd_ = fd;
  part_ = part;
  part_bytes_ = size;
  if (split_bytes_) {
    drive_info info;
    get_drive_info(info);
    info.drive_info_b = part + 1;
    put_drive_info(info);
  }
  return DVX_SUCCESS;
}

bool file::cut_torn_record(int fd, const std::string& disc_name, std::uint64_t& size) {
  std::uint64_t torn = record_bytes_ ? size % record_bytes_ : 0;
  if (torn == 0) return true;
  // Only a block a crash tore may be cut: a file recorded with another block
  // size, or a block whose data is all there, is not appended to at all.
  if (!ends_in_torn_block(fd, size, record_bytes_)) {
    log_format(LOG_WARNING,
               "File %s does not end in whole records of %llu bytes or a torn one: not appended to, nothing cut.",
               disc_name.c_str(), static_cast<unsigned long long>(record_bytes_));
    keep_failure(EUCLEAN, "The file does not end in whole records of this block size: open refused, nothing cut");
    return false;
  }
  if (::ftruncate(fd, static_cast<off_t>(size - torn)) != 0) {
    report_system_error();
    return false;
  }
  size -= torn;
  log_format(LOG_WARNING, "File %s ended inside a record: %llu bytes cut off before appending.",
             disc_name.c_str(), static_cast<unsigned long long>(torn));
  return true;
}

dvx_status file::dvx_openfile(std::int16_t mode, std::int16_t label_type,
                              std::int32_t record_length, std::int32_t block_length,
                              const char* file_name) {
  log_format(LOG_TRACE, "Entering file:: dvx_openfile - filename=%s, mode=%d", file_name, mode);
  auto abort = [](dvx_status st) {
    log_format(LOG_TRACE, "Aborting file:: dvx_openfile with return code = %x", st);
    return st;
  };
  if (open_flags(mode) < 0) return abort(DVX_UNSUPPORTED);
  if (!safe_entry_name(file_name)) {
    keep_system_error(EINVAL);
    return abort(DVX_SYSTEM_ERROR);
  }
  // A file left open is closed first; if its data may not have reached the
  // disc, that is the answer, not a fresh file.
  if (dvx_status st = end_file_left_open(); !dvx_ok(st)) return abort(st);
  file_name_ = file_name;
  mode_ = mode;
  // Appending goes on in the last part there is: no part is written twice.
  int part = split_bytes_ && appending(mode) ? std::max(0, last_part(file_name_)) : 0;
  if (dvx_status st = open_part(part); !dvx_ok(st)) return abort(st);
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
  auto leave = [this](dvx_status st) {
    st = write_answered(st);
    log_format(LOG_TRACE, "Exiting file:: dvx_write with return code = %x", st);
    return st;
  };
  if (fd_ < 0 || length < 0) {
    keep_system_error(fd_ < 0 ? EBADF : EINVAL);
    return leave(DVX_SYSTEM_ERROR);
  }
  auto size = static_cast<std::uint64_t>(length);
  // A block that would make its part outgrow the split size starts the next
  // part, so a write answers for its own block only.
  if (split_bytes_ && part_bytes_ > 0 && part_bytes_ + size > split_bytes_) {
    if (!close_part()) return leave(DVX_SYSTEM_ERROR);
    if (dvx_status st = open_part(part_ + 1); !dvx_ok(st)) return leave(st);
  }
  iovec block{const_cast<void*>(buffer), size};
  if (std::error_code ec = torva::writeWholeAt(fd_, {&block, 1}, part_bytes_)) {
    keep_system_error(ec.value());
    return leave(DVX_SYSTEM_ERROR);
  }
  part_bytes_ += size;
  count_block(length, true);
  return leave(DVX_SUCCESS);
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
