// The replies a UDP transport sent last, so that a request arriving again is
// answered with the same reply instead of running a second time.
//
// The RPC library's own reply cache loses a copy of the client's address for
// every request once it is full, so a server that runs for weeks would grow
// without end; this one holds a fixed number of replies and nothing more.
#pragma once

#include <rpc/rpc.h>

#include <cstddef>

namespace torva::rpc {

// Takes over the transport's receive, reply and destroy operations to keep
// its latest `entries` replies (destroying the transport frees them). False,
// and the transport left as it was, when there is no memory for it.
bool keepReplies(SVCXPRT* transport, std::size_t entries);

}  // namespace torva::rpc
