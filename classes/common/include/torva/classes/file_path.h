// Files that registers name (program images, tables): where a name from a
// register table is found on this installation, and opening it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace torva::classes {

// The base directory of the installation: TORVABASE, or /var/lib/torva.
std::string baseDirectory();

// Register tables were written for the original installation and name files
// such as "/TORVA/lca/ft-default.mcs" or "dppc/ECC.dxe". A name that exists
// as given is used as it is; otherwise the same name under the base
// directory, where an absolute name first loses the original installation's
// folder "/TORVA" ("/TORVA/lca/x.mcs" is <base>/lca/x.mcs). When neither
// exists the name is returned as given, so errors name what the user wrote.
std::string resolveFilePath(std::string_view name);

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

// Opens the resolved file for reading; null with errno set on failure.
FilePointer openTextFile(std::string_view name);

// "<name> (<system error text>)" for a file that could not be opened, after
// openTextFile failed with errno still set.
std::string openFailure(std::string_view name);

}  // namespace torva::classes
