// The service routine registered for the parameter server's RPC program.
#pragma once

#include <atomic>

#include <rpc/rpc.h>

void ersDispatch(struct svc_req* request, SVCXPRT* transport);

// The RPC library's service loop for the one UDP socket, which also notes
// each datagram's length: the library decodes a short request on into what
// earlier requests left in its buffer, and the dispatcher refuses that.
// Returns when waiting on the socket fails or once stop is set.
void ersServeRequests(int socket, const std::atomic<bool>& stop);
