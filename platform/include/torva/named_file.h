// Files that clients, registers and the installation name (program images,
// tables, configuration files, host files), read through one door: whoever
// sends the name, a server's one thread never waits on a pipe, never reads an
// endless device, never holds more than a bounded file, and never reads
// outside the base directory for a name that came over the network.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "torva/export.h"

namespace torva {

enum class NamedBy {
  // A client's write, a register table or the installation's own files: the
  // name is found inside the base directory, links followed. Register tables
  // were written for the original installation and name files such as
  // "/TORVA/lca/ft-default.mcs" or "dppc/ECC.dxe": "/TORVA/x" is <base>/x, a
  // relative name lies under the base, an absolute one must lie there
  // already.
  client,
  // The operator's command line: taken as given.
  operatorGiven,
};

// No file a class, the configuration or a server reads comes anywhere near this.
inline constexpr std::size_t kLargestNamedFile = std::size_t{16} << 20;

struct NamedFile {
  std::string text;    // the whole file, when read
  std::string reason;  // why it could not be read; empty when it was
  explicit operator bool() const { return reason.empty(); }
};

// Reads the whole of the named file: a regular file only (a pipe or a device
// is refused without being opened for reading), of at most largest bytes.
// For a client's name the file found is judged, not the name: where the
// opened file really lies, so a link swapped in while the name is looked up
// cannot lead outside the base.
TORVA_EXPORT NamedFile readNamedFile(std::string_view name, NamedBy by = NamedBy::client,
                                     std::size_t largest = kLargestNamedFile);

// "<name> (<reason>)", as failures name a file.
TORVA_EXPORT std::string fileFailure(std::string_view name, const NamedFile& file);

}  // namespace torva
