// The tape server's RPC service on UDP, with the data path's thread beside it.
#pragma once

#include <atomic>

#include "server_state.h"

namespace tape {

// Starts the data path thread, opens the UDP port and serves requests until
// stop is set (then both threads have ended); a failure ends the process.
void start_rpc_server(server_state& server, torva::Event& master, const std::atomic<bool>& stop);

}  // namespace tape
