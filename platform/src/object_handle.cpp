#include "object_handle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace torva {

namespace {

std::error_code lastError() { return {errno, std::system_category()}; }

// The creation lock: a flock on the shared-memory directory itself, so it
// leaves no file behind.
class CreationLock {
 public:
  CreationLock() {
    fd_ = ::open("/dev/shm", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~CreationLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  CreationLock(const CreationLock&) = delete;
  CreationLock& operator=(const CreationLock&) = delete;

 private:
  int fd_;
};

// True when no other description holds a lock. Probing converts our own lock,
// so callers only probe descriptions they are about to retake or drop.
bool nobodyElseHolds(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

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
  int rc;
  while ((rc = ::flock(fd, LOCK_SH)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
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

  CreationLock lock;
  int fd = -1;
  if (mode == Mode::create) {
    fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (!initialise(fd, size, init, context, ec)) {
        ::shm_unlink(path.c_str());
        ::close(fd);
        return nullptr;
      }
      return hold(fd, path, ec);
    }
    if (errno != EEXIST) {
      ec = lastError();
      return nullptr;
    }
  }

  fd = ::shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    ec = lastError();
    return nullptr;
  }
  if (nobodyElseHolds(fd)) {
    // Left by a holder that died: a create takes it over as new, an open
    // removes it and reports that there is none.
    if (mode == Mode::create && initialise(fd, size, init, context, ec)) return hold(fd, path, ec);
    ::shm_unlink(path.c_str());
    ::close(fd);
    if (mode == Mode::open) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return nullptr;
  }
  ObjectHandle* handle = hold(fd, path, ec);
  existed = handle != nullptr;
  return handle;
}

ObjectHandle* ObjectHandle::duplicate(std::error_code& ec) const {
  // A fresh open of our own descriptor gives a new description, which holds
  // the object on its own after this handle is released.
  std::string self = "/proc/self/fd/" + std::to_string(fd_);
  CreationLock lock;
  int fd = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    ec = lastError();
    return nullptr;
  }
  return hold(fd, path_, ec);
}

void ObjectHandle::release() noexcept {
  {
    CreationLock lock;
    if (nobodyElseHolds(fd_)) ::shm_unlink(path_.c_str());
    ::close(fd_);
  }
  delete this;
}

std::size_t ObjectHandle::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return 0;
  return static_cast<std::size_t>(st.st_size);
}

}  // namespace torva
