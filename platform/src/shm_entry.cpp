#include "shm_entry.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "operator_report.h"

namespace torva::shm_entry {

namespace {

std::error_code lastError() { return {errno, std::system_category()}; }

bool ownAlone(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Deeper than anything left in the folder by mistake; a tree deeper still
// is left where it is ("Directory not empty").
constexpr int kDeepestTree = 16;

// Removes the directory name of parent with all it holds, following no link
// (each level is opened through its parent's descriptor). 0, or -1 with
// errno set.
int removeTree(int parent, const char* name, int depth) {
  if (::unlinkat(parent, name, AT_REMOVEDIR) == 0) return 0;
  if ((errno != ENOTEMPTY && errno != EEXIST) || depth == kDeepestTree) return -1;
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  int rc = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view child = entry->d_name;
    if (child == "." || child == ".." || ::unlinkat(fd, entry->d_name, 0) == 0) continue;
    if (errno != EISDIR || removeTree(fd, entry->d_name, depth + 1) != 0) {
      rc = -1;
      break;
    }
  }
  int error = errno;
  ::closedir(dir);
  errno = error;
  return rc == 0 ? ::unlinkat(parent, name, AT_REMOVEDIR) : -1;
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "a file";
}

std::string ownerOf(uid_t uid) {
  std::string number = "uid " + std::to_string(uid);
  passwd entry{}, *found = nullptr;
  char text[1024];
  if (::getpwuid_r(uid, &entry, text, sizeof text, &found) != 0 || !found) return number;
  return "account " + std::string(found->pw_name) + " (" + number + ")";
}

}  // namespace

std::string pathOf(std::string_view name) {
  std::string path = kFolder;
  if (name.empty() || name.front() != '/') path += '/';
  return path.append(name);
}

Found openOwn(const std::string& path, int& fd, std::error_code& ec) {
  fd = -1;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Found::nothing;
    ec = lastError();
    return Found::failed;
  }
  if (!ownAlone(st)) return Found::inTheWay;
  // Never waits, on whatever may have been put there since.
  fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Found::nothing;
    // Replaced by something else since it was looked at.
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) return Found::inTheWay;
    ec = lastError();
    return Found::failed;
  }
  if (::fstat(fd, &st) == 0 && ownAlone(st)) return Found::own;
  ::close(fd);
  fd = -1;
  return Found::inTheWay;
}

bool remove(const std::string& path, std::error_code& ec) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    ec = lastError();
    reportToOperators("cannot remove " + path + ": " + ec.message());
    return false;
  }
  int rc = S_ISDIR(st.st_mode) ? removeTree(AT_FDCWD, path.c_str(), 0) : ::unlink(path.c_str());
  if (rc == 0 || errno == ENOENT) return true;
  ec = lastError();
  reportToOperators(path + " is " + kindOf(st.st_mode) + " of " + ownerOf(st.st_uid) +
                    ", in the way of this account's shared objects, and cannot be removed: " + ec.message());
  return false;
}

}  // namespace torva::shm_entry
