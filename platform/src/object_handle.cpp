#include "object_handle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "shm_entry.h"

namespace torva {

namespace {

std::error_code lastError() { return {errno, std::system_category()}; }

// A blocking flock that a signal does not break off.
bool lockFile(int fd, int operation) {
  int rc;
  while ((rc = ::flock(fd, operation)) != 0 && errno == EINTR) {
  }
  return rc == 0;
}

// The creation lock of the namespace: an exclusive flock on
// "/dev/shm/<ns>.lock", a file of this account made for it alone, so no
// other account can take the lock or hold it up. The file goes with the
// namespace's last object; only a holder of the lock removes it, and a
// locker that finds its file removed or replaced once it has the lock starts
// again.
class CreationLock {
 public:
  // Only what makes objects makes the file. A namespace without it has no
  // object left by name (it was cleared under its holders): a holder that
  // lets go there, or copies its hold, has nothing to lock, and a file made
  // then would be left behind by the namespace's last process.
  enum class IfMissing { make, goWithout };
  explicit CreationLock(std::error_code& ec, IfMissing ifMissing = IfMissing::make)
      : namespace_(objectNamespace()), path_(shm_entry::pathOf(namespace_ + ".lock")), ifMissing_(ifMissing) {
    if (namespace_.empty()) {
      ec = std::make_error_code(std::errc::invalid_argument);
      return;
    }
    for (;;) {
      fd_ = openLockFile(ec);
      if (fd_ < 0) return;
      if (!lockFile(fd_, LOCK_EX)) {
        ec = lastError();
        ::close(std::exchange(fd_, -1));
        return;
      }
      if (stillNamed()) {
        ec.clear();
        return;
      }
      ::close(fd_);
    }
  }
  ~CreationLock() {
    if (fd_ < 0) return;
    if (objectsMayBeGone_ && namespaceEmpty()) ::unlink(path_.c_str());
    ::close(fd_);  // closing drops the lock
  }
  CreationLock(const CreationLock&) = delete;
  CreationLock& operator=(const CreationLock&) = delete;

  bool held() const { return fd_ >= 0; }
  // Not held because the file is missing and was not to be made.
  bool missing(const std::error_code& ec) const {
    return ifMissing_ == IfMissing::goWithout && ec == std::errc::no_such_file_or_directory;
  }
  // The holder removed an object, or found none: the lock file goes too
  // when the namespace has nothing left.
  void objectsMayBeGone() { objectsMayBeGone_ = true; }

 private:
  // Anything else in the way of the file (a directory, a socket, a link,
  // another account's file) is removed first where the file is to be made;
  // where this account may not remove it, the namespace cannot be used.
  int openLockFile(std::error_code& ec) const {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (ifMissing_ == IfMissing::make) {
        int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) {
          ec = lastError();
          return -1;
        }
      }
      int fd = -1;
      shm_entry::Found found = shm_entry::openOwn(path_, fd, ec);
      if (found == shm_entry::Found::own) return fd;
      if (found == shm_entry::Found::failed) return -1;
      if (ifMissing_ == IfMissing::goWithout) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return -1;
      }
      if (found == shm_entry::Found::inTheWay && !shm_entry::remove(path_, ec)) return -1;
    }
    ec = std::make_error_code(std::errc::permission_denied);
    return -1;
  }

  bool stillNamed() const {
    struct stat locked {}, named {};
    return ::fstat(fd_, &locked) == 0 && ::lstat(path_.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
           locked.st_ino == named.st_ino;
  }

  // False too when the folder cannot be read.
  bool namespaceEmpty() const {
    bool empty = true;
    bool read = shm_entry::forEachObject(namespace_, [&](ObjectKind, const std::string&) { return empty = false; });
    return read && empty;
  }

  std::string namespace_;
  std::string path_;
  IfMissing ifMissing_;
  int fd_ = -1;
  bool objectsMayBeGone_ = false;
};

// True when no other description holds a lock. Probing converts our own lock,
// so callers only probe descriptions they are about to retake or drop.
bool nobodyElseHolds(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// The modes of an object's file: made for its account alone, and marked as
// one the object broker keeps.
constexpr mode_t kOwnAlone = 0600, kKept = 0700;

// A guard's hold, shown to those who ask without a lock of their own.
bool showHold(int fd, std::error_code& ec) {
  struct flock shown {};
  shown.l_type = F_RDLCK;
  shown.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &shown) == 0) return true;
  ec = lastError();
  return false;
}

bool initialise(int fd, std::size_t size, ObjectHandle::Initialiser init, void* context,
                std::error_code& ec) {
  if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    ec = lastError();
    return false;
  }
  if (init) {
    void* memory = mapWhole(fd, size, ec);
    if (!memory) return false;
    init(memory, context);
    ::munmap(memory, size);
  }
  return true;
}

// Makes a dead object's file the new object's, no longer marked kept.
bool takeOver(int fd, std::size_t size, ObjectHandle::Initialiser init, void* context, std::error_code& ec) {
  if (::fchmod(fd, kOwnAlone) != 0) {
    ec = lastError();
    return false;
  }
  return initialise(fd, size, init, context, ec);
}

// Makes the object anew, for this account alone; -1 with ec set
// (std::errc::file_exists when the name is taken).
int createNew(const std::string& path, std::size_t size, ObjectHandle::Initialiser init, void* context,
              std::error_code& ec) {
  int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kOwnAlone);
  if (fd < 0) {
    ec = lastError();
    return -1;
  }
  if (!initialise(fd, size, init, context, ec)) {
    ::shm_unlink(path.c_str());
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void* mapWhole(int fd, std::size_t size, std::error_code& ec) {
  if (size == 0) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return nullptr;
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    ec = lastError();
    return nullptr;
  }
  return p;
}

ObjectHandle* ObjectHandle::hold(int fd, std::string path, std::error_code& ec) {
  if (!lockFile(fd, LOCK_SH)) {
    // Unlocked, the object would count as dead and be taken from under us.
    ec = lastError();
    ::close(fd);
    return nullptr;
  }
  ec.clear();
  return new ObjectHandle(fd, std::move(path));
}

ObjectHandle* ObjectHandle::acquire(ObjectKind kind, std::string_view name, Mode mode,
                                    std::size_t size, bool& existed, std::error_code& ec,
                                    Initialiser init, void* context) {
  existed = false;
  std::string path = objectPath(kind, name, ec);
  if (path.empty()) return nullptr;

  ObjectHandle* handle = nullptr;
  {
    CreationLock lock(ec);
    if (!lock.held()) return nullptr;
    handle = acquireLocked(path, mode, size, existed, ec, init, context);
    if (!handle) {
      // Ending without the object, it may have removed the namespace's last
      // one, or found the namespace empty.
      lock.objectsMayBeGone();
      return nullptr;
    }
    // Shown before anyone may find the guard taken.
    if (kind != ObjectKind::guard || showHold(handle->fd_, ec)) return handle;
  }
  handle->release();
  return nullptr;
}

ObjectHandle* ObjectHandle::acquireLocked(const std::string& path, Mode mode, std::size_t size, bool& existed,
                                          std::error_code& ec, Initialiser init, void* context) {
  if (mode == Mode::create) {
    int fd = createNew(path, size, init, context, ec);
    if (fd >= 0) return hold(fd, path, ec);
    if (ec != std::errc::file_exists) return nullptr;
  }

  const std::string entry = shm_entry::pathOf(path);
  int fd = -1;
  shm_entry::Found found = shm_entry::openOwn(entry, fd, ec);
  if (found == shm_entry::Found::failed) return nullptr;
  if (found == shm_entry::Found::own) {
    if (!nobodyElseHolds(fd)) {
      ObjectHandle* handle = hold(fd, path, ec);
      existed = handle != nullptr;
      return handle;
    }
    // Left by a holder that died: a create takes it over as new.
    if (mode == Mode::create && takeOver(fd, size, init, context, ec)) return hold(fd, path, ec);
    ::close(fd);
  }
  // One that died, found by an open, and anything else in the way of the
  // object (another account's file, whose locks and contents are not ours
  // to trust, a directory, a socket, a link) are removed: an open reports
  // that there is none, a create makes the object anew.
  if (!shm_entry::remove(entry, ec)) return nullptr;
  if (mode == Mode::open) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return nullptr;
  }
  fd = createNew(path, size, init, context, ec);
  return fd >= 0 ? hold(fd, path, ec) : nullptr;
}

ObjectHandle* ObjectHandle::duplicate(std::error_code& ec) const {
  // A fresh open of our own descriptor gives a new description, which holds
  // the object on its own after this handle is released.
  std::string self = "/proc/self/fd/" + std::to_string(fd_);
  CreationLock lock(ec, CreationLock::IfMissing::goWithout);
  if (!lock.held() && !lock.missing(ec)) return nullptr;
  int fd = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    ec = lastError();
    return nullptr;
  }
  return hold(fd, path_, ec);
}

void ObjectHandle::release() noexcept {
  {
    // Without the lock the object is only let go of: a dead object is
    // removed by the next open or create of its name.
    std::error_code ec;
    CreationLock lock(ec, CreationLock::IfMissing::goWithout);
    if (lock.held() && nobodyElseHolds(fd_)) {
      ::shm_unlink(path_.c_str());
      lock.objectsMayBeGone();
    }
    ::close(fd_);
  }
  delete this;
}

bool ObjectHandle::removeIfDead(ObjectKind kind, std::string_view name) {
  std::error_code ec;
  const std::string path = objectPath(kind, name, ec);
  if (path.empty()) return false;
  CreationLock lock(ec);
  if (!lock.held()) return false;
  const std::string entry = shm_entry::pathOf(path);
  int fd = -1;
  switch (shm_entry::openOwn(entry, fd, ec)) {
    case shm_entry::Found::nothing:
    case shm_entry::Found::failed:
      return false;
    case shm_entry::Found::own: {
      // A living one stays. A dead one is now locked by this description
      // alone, and nobody can take it before it goes: opening an object
      // takes the creation lock.
      const bool dead = nobodyElseHolds(fd);
      ::close(fd);
      if (!dead) return false;
      break;
    }
    case shm_entry::Found::inTheWay:
      break;
  }
  lock.objectsMayBeGone();
  return shm_entry::remove(entry, ec);
}

bool ObjectHandle::guardHeld(std::string_view name) {
  std::error_code ec;
  const std::string path = objectPath(ObjectKind::guard, name, ec);
  int fd = -1;
  if (path.empty() || shm_entry::openOwn(shm_entry::pathOf(path), fd, ec) != shm_entry::Found::own) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

bool ObjectHandle::markKept(std::error_code& ec) {
  if (::fchmod(fd_, kKept) == 0) return true;
  ec = lastError();
  return false;
}

bool ObjectHandle::kept() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

std::size_t ObjectHandle::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return 0;
  return static_cast<std::size_t>(st.st_size);
}

}  // namespace torva
