/*
 * Gives programs named memory that lives as long as someone holds it. A SharedMemory owns one
 * ObjectHandle, and each mapped view owns a further one, kept in a process-wide table under its
 * address. That table is what lets unmapView and viewSize work from a bare pointer, and its mutex
 * guards lookups and changes. The last functions scan the current namespace for names and dead
 * objects.
 */
#include "torva/shared_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "object_handle.h"
#include "shm_entry.h"

namespace torva {

namespace {

// Views of this process, each holding the object through a description of its
// own, so a view keeps the object alive after its handle is closed. Views
// still mapped when the program ends normally are released then, so a clean
// stop leaves nothing behind in shared memory.
struct View {
  // The length when mapped, which munmap needs; a later resize does not change it.
  std::size_t size;
  ObjectHandle* holder;
};

struct ViewTable {
  std::mutex mutex;
  std::map<const void*, View> views;
  ~ViewTable() {
    for (auto& [address, view] : views) view.holder->release();
  }
};

ViewTable& table() {
  static ViewTable t;
  return t;
}

}  // namespace

SharedMemory::SharedMemory() noexcept : handle_(nullptr) {}
SharedMemory::SharedMemory(ObjectHandle* handle) noexcept : handle_(handle) {}
SharedMemory::SharedMemory(SharedMemory&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
// Lets go of the object held so far before taking the other's; without the self check, close would
// release the very handle to be kept.
SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}
SharedMemory::~SharedMemory() { close(); }

// When a living object has the name, existed is true and the size asked for is not applied, so
// size() may differ from it.
SharedMemory SharedMemory::create(std::string_view name, std::size_t size, bool& existed,
                                  std::error_code& ec) {
  if (size == 0) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  return SharedMemory(
      ObjectHandle::acquire(ObjectKind::memory, name, ObjectHandle::Mode::create, size, existed, ec));
}

// The size 0 is never used, as an open does not create or resize anything.
SharedMemory SharedMemory::open(std::string_view name, std::error_code& ec) {
  bool existed = false;
  return SharedMemory(
      ObjectHandle::acquire(ObjectKind::memory, name, ObjectHandle::Mode::open, 0, existed, ec));
}

bool SharedMemory::valid() const noexcept { return handle_ != nullptr; }

std::size_t SharedMemory::size() const { return handle_ ? handle_->size() : 0; }

int SharedMemory::nativeHandle() const noexcept { return handle_ ? handle_->fd() : -1; }

void* SharedMemory::map(std::error_code& ec) const {
  if (!handle_) {
    ec = std::make_error_code(std::errc::bad_file_descriptor);
    return nullptr;
  }
  ObjectHandle* holder = handle_->duplicate(ec);
  if (!holder) return nullptr;
  // Read from the file at this moment, so a view covers the object as last resized. A size of 0 is
  // refused by mapWhole.
  std::size_t length = holder->size();
  void* address = mapWhole(holder->fd(), length, ec);
  if (!address) {
    holder->release();
    return nullptr;
  }
  std::lock_guard lock(table().mutex);
  table().views[address] = View{length, holder};
  return address;
}

// Changes the file itself, so every holder sees the new size, but views already mapped keep their
// length.
bool SharedMemory::resize(std::size_t size, std::error_code& ec) {
  if (!handle_ || size == 0) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  if (::ftruncate(handle_->fd(), static_cast<off_t>(size)) != 0) {
    ec = {errno, std::system_category()};
    return false;
  }
  ec.clear();
  return true;
}

// The handle is cleared as it is released, because release deletes it; a second close then does
// nothing.
void SharedMemory::close() noexcept {
  if (handle_) std::exchange(handle_, nullptr)->release();
}

bool SharedMemory::markKept(std::error_code& ec) {
  if (handle_) return handle_->markKept(ec);
  ec = std::make_error_code(std::errc::bad_file_descriptor);
  return false;
}

bool SharedMemory::kept() const { return handle_ && handle_->kept(); }

bool unmapView(void* address, std::error_code& ec) {
  View view{};
  {
    std::lock_guard lock(table().mutex);
    auto it = table().views.find(address);
    if (it == table().views.end()) {
      ec = std::make_error_code(std::errc::invalid_argument);
      return false;
    }
    view = it->second;
    // The entry goes before munmap: once unmapped, the address may be given to another thread's
    // map, whose new entry must not be the one erased.
    table().views.erase(it);
  }
  bool ok = ::munmap(address, view.size) == 0;
  ec = ok ? std::error_code() : std::error_code(errno, std::system_category());
  // The hold is dropped even if munmap failed, since the table no longer knows the view.
  view.holder->release();
  return ok;
}

// Only the exact address map returned is found; a pointer into the middle of a view gives 0.
std::size_t viewSize(const void* address) {
  std::lock_guard lock(table().mutex);
  auto it = table().views.find(address);
  return it == table().views.end() ? 0 : it->second.size;
}

// Names are gathered first, so nothing is removed while the scan runs. removeIfDead tests each
// object again under the creation lock, so one taken up since the scan stays and is not counted.
int removeStaleObjects() {
  std::vector<std::pair<ObjectKind, std::string>> objects;
  shm_entry::forEachObject(objectNamespace(), [&](ObjectKind kind, const std::string& name) {
    objects.emplace_back(kind, name);
    return true;
  });
  int removed = 0;
  for (const auto& [kind, name] : objects)
    if (ObjectHandle::removeIfDead(kind, name)) ++removed;
  return removed;
}

// Dead objects not yet removed are listed too, as no lock is tested here.
std::vector<std::string> objectNames(ObjectKind kind) {
  std::vector<std::string> names;
  shm_entry::forEachObject(objectNamespace(), [&](ObjectKind found, const std::string& name) {
    if (found == kind) names.push_back(name);
    return true;
  });
  return names;
}

}  // namespace torva
