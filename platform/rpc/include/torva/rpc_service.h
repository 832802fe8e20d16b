// The service loop every RPC server of the system runs on its UDP socket.
//
// The RPC library decodes a request from its whole receive buffer, so a
// datagram cut short would be completed with the bytes of an earlier request
// (another client's capability among them). The loop notes each datagram's
// length before the library reads it, and a dispatcher asks
// decodedWithinDatagram() after decoding the arguments.
#pragma once

#include <rpc/rpc.h>

namespace torva::rpc {

// The RPC library's UDP transport on a bound socket, keeping its latest
// replies: a request that arrives again from the same client with the same
// transaction id (a UDP client resends while an answer is slow, and the
// copies queue up behind the request being served) is answered with the reply
// already sent, never run a second time. bufferBytes sizes the datagrams it
// takes and sends (0: the library's default). Null when it cannot be made.
// svc_destroy frees the kept replies with the transport.
SVCXPRT* udpTransport(int socket, u_int bufferBytes = 0);

// Blocks SIGTERM and SIGINT in the calling thread, so threads started after
// it inherit the block and the service loop alone takes the two signals.
// Call it before starting any thread.
void blockStopSignals();

// Serves the socket's requests one at a time until SIGTERM or SIGINT arrives
// (true) or waiting on the socket fails (false, with the reason on standard
// error). Blocks the two signals in the calling thread if blockStopSignals()
// was not called.
bool serveUntilStopped(int socket);

// False when the arguments just decoded ran past the end of the datagram
// being served.
bool decodedWithinDatagram(SVCXPRT* transport);

}  // namespace torva::rpc
