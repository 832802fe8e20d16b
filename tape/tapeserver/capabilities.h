// The capability table and its file "TS_capabilities" (the table's 256 bytes),
// which carries issued capabilities across restarts.
#pragma once

#include <string>

#include "server_state.h"

namespace tape {

std::string capabilities_path(const std::string& config_directory);

// Reads the file into the table, or creates it with a zeroed table when it
// cannot be read; a read, create or write failure ends the process.
void restore_capabilities(const std::string& path, capability_table& table);

// Writes the table over the existing file; failures only warn.
void save_capabilities(const std::string& path, const capability_table& table);

}  // namespace tape
