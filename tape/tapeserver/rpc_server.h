// The tape server's RPC service on UDP, with the data path's thread beside it.
#pragma once

#include "server_state.h"

namespace tape {

// Starts the data path thread, opens the UDP port and serves requests until
// SIGTERM or SIGINT (then both threads have ended); a failure ends the process.
void start_rpc_server(server_state& server, torva::Event& master);

}  // namespace tape
