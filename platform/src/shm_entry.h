// What stands at a name of the shared-memory folder, judged for this
// account. Only a regular file of this account that no other account may
// open is ever used, or even opened; anything else there (a directory, a
// socket, a symbolic link, a FIFO, a device, another account's file) is in
// the way, and is removed to make room where this account may remove it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "torva/names.h"

namespace torva::shm_entry {

inline constexpr const char* kFolder = "/dev/shm";

// The entry's path in the folder, for a file name or a shared-memory
// name ("/<name>").
std::string pathOf(std::string_view name);

enum class Found {
  nothing,
  own,       // opened, fd set
  inTheWay,  // not opened
  failed,    // this account's own file, that cannot be opened now: ec says why
};

// Opens the entry at path for reading and writing when it is this account's
// own file; follows no link.
Found openOwn(const std::string& path, int& fd, std::error_code& ec);

// Removes the entry at path, whatever it is (a directory with all it holds,
// however deep).
// Where this account may not, fails with ec saying why and tells the
// operators which entry it is and whose.
bool remove(const std::string& path, std::error_code& ec);

// Calls visit with the kind and name of every object of namespace ns in the
// folder (each entry whose whole name is one, see parseObjectFile) until it
// answers false; false when the folder cannot be read.
bool forEachObject(std::string_view ns, const std::function<bool(ObjectKind, const std::string&)>& visit);

}  // namespace torva::shm_entry
