/*
 * Reads the base directory from the environment, where a relative one can be made absolute.
 */
#include "torva/base_directory.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace torva {

std::string baseDirectory() {
  const char* base = std::getenv("TORVABASE");
  return base && *base ? base : "/var/lib/torva";
}

// Call it before the working directory changes: in /srv, "data" becomes /srv/data.
void anchorBaseDirectory() {
  const std::filesystem::path base = baseDirectory();
  if (base.is_absolute()) return;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(base, ec);
  if (!ec) ::setenv("TORVABASE", absolute.c_str(), 1);
}

}  // namespace torva
