#include "shm_entry.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "operator_report.h"

namespace torva::shm_entry {

namespace {

std::error_code lastError() { return {errno, std::system_category()}; }

bool ownAlone(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Calls each with the name of every entry of the directory dir but "." and
// ".." until it answers nonzero; 0, or -1 with errno set.
template <typename Each>
int forEachEntry(int dir, Each each) {
  // A description of its own, read from the start.
  int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  int rc = 0;
  while (dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if ((rc = each(entry->d_name)) != 0) break;
  }
  int error = errno;
  ::closedir(listing);
  errno = error;
  return rc;
}

// Removes the entry name of the directory dir, a directory only when it is
// empty: 0 when it is gone, 1 when it is a directory that holds something,
// -1 with errno set.
int removeEntry(int dir, const char* name) {
  if (::unlinkat(dir, name, 0) == 0 || errno == ENOENT) return 0;
  if (errno != EISDIR) return -1;
  if (::unlinkat(dir, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return 0;
  return errno == ENOTEMPTY || errno == EEXIST ? 1 : -1;
}

// A directory inside a tree being removed is moved up into the tree's top
// under a name of this kind (RENAME_NOREPLACE: a name taken already is
// passed over). 0, or -1 with errno set.
int moveUp(int from, const char* name, int top, unsigned long& moved) {
  for (;;) {
    const std::string to = ".torva-removed-" + std::to_string(moved++);
    if (::renameat2(from, name, top, to.c_str(), RENAME_NOREPLACE) == 0 || errno == ENOENT) return 0;
    if (errno != EEXIST) return -1;
  }
}

// Removes what the directory name of top holds, its directories moved up
// into top. 0, or -1 with errno set.
int emptyIntoTop(int top, const char* name, unsigned long& moved) {
  int dir = ::openat(top, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return errno == ENOENT ? 0 : -1;
  int rc = forEachEntry(dir, [&](const char* entry) {
    int removed = removeEntry(dir, entry);
    return removed <= 0 ? removed : moveUp(dir, entry, top, moved);
  });
  int error = errno;
  ::close(dir);
  errno = error;
  return rc;
}

// Removes the directory at path with all it holds, whatever its depth and
// without following a link: a directory found in it is emptied, its own
// directories moved up into the top, and removed on the next pass, until
// the top holds nothing. So no more than two directories are open at a
// time, each reached through its parent's descriptor (never through ".."),
// and each is moved at most once. 0, or -1 with errno set.
int removeTree(const char* path) {
  if (::rmdir(path) == 0) return 0;
  if (errno != ENOTEMPTY && errno != EEXIST) return -1;
  int top = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (top < 0) return -1;
  unsigned long moved = 0;
  int rc = 0;
  for (bool found = true; found && rc == 0;) {
    found = false;
    rc = forEachEntry(top, [&](const char* entry) {
      found = true;
      int removed = removeEntry(top, entry);
      return removed <= 0 ? removed : emptyIntoTop(top, entry, moved);
    });
  }
  int error = errno;
  ::close(top);
  errno = error;
  return rc == 0 ? ::rmdir(path) : -1;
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
  int rc = S_ISDIR(st.st_mode) ? removeTree(path.c_str()) : ::unlink(path.c_str());
  if (rc == 0 || errno == ENOENT) return true;
  ec = lastError();
  reportToOperators(path + " is " + kindOf(st.st_mode) + " of " + ownerOf(st.st_uid) +
                    ", in the way of this account's shared objects, and cannot be removed: " + ec.message());
  return false;
}

bool forEachObject(std::string_view ns, const std::function<bool(ObjectKind, const std::string&)>& visit) {
  DIR* folder = ::opendir(kFolder);
  if (!folder) return false;
  ObjectKind kind{};
  std::string name;
  while (dirent* entry = ::readdir(folder))
    if (parseObjectFile(entry->d_name, ns, kind, name) && !visit(kind, name)) break;
  ::closedir(folder);
  return true;
}

}  // namespace torva::shm_entry
