// The tape server's RPC service on UDP, with the data path's thread beside it.
#pragma once

#include "server_state.h"

namespace tape {

// The server's UDP socket, bound to port; a failure ends the process.
int open_rpc_socket(int port);

// Starts the data path thread and serves requests on the socket until
// SIGTERM or SIGINT (then both threads have ended); a failure ends the process.
void start_rpc_server(server_state& server, torva::Event& master, int sock);

}  // namespace tape
