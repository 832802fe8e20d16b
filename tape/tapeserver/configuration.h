// The tape server's configuration directory and its file "TS_configuration":
// three sections (devices, data links, settings), each ended by an empty line.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "server_state.h"

namespace tape {

constexpr std::int32_t NO_DISC_FILE_LIMIT = 0x7FFFFFFF;

struct device_line {
  std::string type;
  std::string name;
  std::string program;  // empty: the default drive task
};

struct configuration {
  std::vector<device_line> devices;  // device entries 0, 1, ... in order
  std::vector<std::string> links;    // programs of link entries 0, 1, ...
  server_settings settings;
};

// TORVATSBASE, or <TORVABASE or /var/lib/torva>/config/TS_<port>.
std::string configuration_directory(int port);

// Reads the file's three sections and converts the sizes to bytes. Warnings
// (lines beyond the tables) are logged; false with the reason when the file
// cannot be used: an over-long line, a text too long for its field, or a
// size outside what the records hold.
bool read_configuration(std::istream& in, configuration& out, std::string& error);

// Fills the device table of the shared memory from the configuration.
void fill_device_table(tape_shm& shm, const configuration& config);

}  // namespace tape
