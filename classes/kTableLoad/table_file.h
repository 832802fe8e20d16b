// Table 3 comes from a file of 8192 16-bit words in the machine's byte order.
#pragma once

#include <optional>
#include <string>

#include "suppression_tables.h"

namespace torva::classes {

// Reads the first 8192 words of the file into table (bytes beyond them are
// ignored). The name is found and read as the other loaders' are
// (readNamedFile). Returns why the file could not be used (it cannot be
// read, or holds fewer words), table then unchanged; nullopt when it was
// read.
std::optional<std::string> readTableFile(const char* path, SuppressionTable& table);

}  // namespace torva::classes
