/*
 * Finds named files either as given or under the installation's base directory, and opens them.
 * Opening reports failure through errno, which the failure text then reads, so no other library
 * call should come between the two.
 */
#include "torva/classes/file_path.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace torva::classes {

namespace {
constexpr const char* kDefaultBase = "/var/lib/torva";
// The folder of the original installation that absolute names begin with.
constexpr std::string_view kOriginalFolder = "/TORVA/";

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The folder is matched without regard to case, so "/torva/lca/x.mcs" gives "lca/x.mcs". Other
// names lose just their leading slashes.
std::string_view underBase(std::string_view name) {
  if (name.size() > kOriginalFolder.size() &&
      strncasecmp(name.data(), kOriginalFolder.data(), kOriginalFolder.size()) == 0)
    return name.substr(kOriginalFolder.size());
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return name;
}
}  // namespace

std::string baseDirectory() {
  const char* base = std::getenv("TORVABASE");
  // An empty TORVABASE counts as unset.
  return base && *base ? base : kDefaultBase;
}

std::string resolveFilePath(std::string_view name) {
  std::string given(name);
  if (given.empty() || exists(given)) return given;
  std::string based = baseDirectory() + "/" + std::string(underBase(name));
  return exists(based) ? based : given;
}

FilePointer openTextFile(std::string_view name) {
  std::string path = resolveFilePath(name);
  if (path.empty()) {
    // No fopen runs for an empty name, so errno is set here for openFailure.
    errno = ENOENT;
    return nullptr;
  }
  return FilePointer(std::fopen(path.c_str(), "r"));
}

std::string openFailure(std::string_view name) {
  return std::string(name) + " (" + std::strerror(errno) + ")";
}

}  // namespace torva::classes
