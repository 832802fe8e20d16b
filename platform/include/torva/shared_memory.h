// Named shared memory with the lifetime of the original platform: the object
// lives while any process holds a handle or a view of it, and vanishes when
// the last holder closes or dies (a crash included).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "torva/export.h"
#include "torva/names.h"

namespace torva {

class ObjectHandle;

// A handle on a named memory object. Views made with map() stay valid after
// the handle is closed, as views of a file mapping do.
class TORVA_EXPORT SharedMemory {
 public:
  SharedMemory() noexcept;
  SharedMemory(SharedMemory&&) noexcept;
  SharedMemory& operator=(SharedMemory&&) noexcept;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  ~SharedMemory();

  // Creates the object zero-filled, or opens it when it already lives
  // (existed = true; its size is then kept).
  static SharedMemory create(std::string_view name, std::size_t size, bool& existed,
                             std::error_code& ec);
  // Opens a living object; std::errc::no_such_file_or_directory when there is none.
  static SharedMemory open(std::string_view name, std::error_code& ec);

  bool valid() const noexcept;
  explicit operator bool() const noexcept { return valid(); }
  std::size_t size() const;
  // The descriptor behind the handle, for messages that show it.
  int nativeHandle() const noexcept;

  // Maps the whole object for reading and writing; undo with unmapView().
  void* map(std::error_code& ec) const;
  // Grows (or shrinks) the object; views made before keep their old length.
  bool resize(std::size_t size, std::error_code& ec);
  void close() noexcept;

  // Marks the object as one the object broker keeps: a broker that starts
  // takes up every living object so marked.
  bool markKept(std::error_code& ec);
  bool kept() const;

 private:
  explicit SharedMemory(ObjectHandle* handle) noexcept;
  ObjectHandle* handle_;
};

// Unmaps a view made by SharedMemory::map(); false (EINVAL) for any other address.
TORVA_EXPORT bool unmapView(void* address, std::error_code& ec);
// The length of a view made by SharedMemory::map(), 0 for any other address.
TORVA_EXPORT std::size_t viewSize(const void* address);

// Removes objects of this namespace that no process holds any more, such as
// those a killed process left behind, and whatever stands in the way of one
// of its object names. Holds none that lives. Returns how many were removed.
TORVA_EXPORT int removeStaleObjects();

// The names of this namespace's objects of that kind that are in shared
// memory now, living or not.
TORVA_EXPORT std::vector<std::string> objectNames(ObjectKind kind);

}  // namespace torva
