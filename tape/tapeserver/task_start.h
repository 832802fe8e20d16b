// Starting one drive task per configured device and one data link task per
// configured link.
#pragma once

#include <string>

#include "server_state.h"

namespace tape {

// A program named without a directory is looked for beside the tape server,
// then on the search path (PATH).
std::string resolve_program(const std::string& program);

// Each drive task's wake-up event exists before the task starts.
void start_drive_tasks(server_state& server);

// The TCP port data link i listens on: the server's UDP port + 100 + i.
constexpr int link_port(int udp_port, int link) { return udp_port + 100 + link; }

// Link i listens on link_port(server's port, i).
void start_link_tasks(server_state& server);

}  // namespace tape
