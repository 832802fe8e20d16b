#include "torva/rpc_service.h"

#include <poll.h>
#include <rpc/svc_dg.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "reply_cache.h"

namespace torva::rpc {

namespace {

// Replies kept for requests sent again: more than the clients that can have a
// request queued behind a long one.
constexpr std::size_t REPLY_CACHE_ENTRIES = 128;

// The length of the datagram being served; -1 outside the loop.
ssize_t datagramLength = -1;

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

void reportFailure(const char* what, int error) {
  std::fprintf(stderr, "RPC service: %s: %s\n", what, std::strerror(error));
}

}  // namespace

SVCXPRT* udpTransport(int socket, u_int bufferBytes) {
  SVCXPRT* transport = svc_dg_create(socket, bufferBytes, bufferBytes);
  // Fails only when memory runs out; the service still answers, but a request
  // sent again would run again, which the operator is told.
  if (transport && !keepReplies(transport, REPLY_CACHE_ENTRIES))
    reportFailure("no cache for replies to requests sent again", ENOMEM);
  return transport;
}

void blockStopSignals() {
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool serveUntilStopped(int socket) {
  blockStopSignals();
  sigset_t set = stopSignals();
  // With the stop signals blocked, this descriptor is the only way they are
  // seen: without it the server could never be stopped.
  int signals = ::signalfd(-1, &set, SFD_CLOEXEC);
  if (signals < 0) {
    reportFailure("cannot take the stop signals", errno);
    return false;
  }
  pollfd ready[2] = {{socket, POLLIN, 0}, {signals, POLLIN, 0}};
  bool stopped = false;
  for (;;) {
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      reportFailure("poll", errno);
      break;
    }
    if (ready[1].revents & POLLIN) {
      stopped = true;
      break;
    }
    // Not an open descriptor: poll would report it at once, for ever.
    if (ready[0].revents & POLLNVAL) {
      reportFailure("the socket", EBADF);
      break;
    }
    // A pending socket error is taken (and cleared) by the library's receive.
    if (ready[0].revents & (POLLIN | POLLERR)) {
      datagramLength = ::recv(socket, nullptr, 0, MSG_PEEK | MSG_TRUNC);
      svc_getreq_common(socket);
      datagramLength = -1;
    }
  }
  ::close(signals);
  return stopped;
}

bool decodedWithinDatagram(SVCXPRT* transport) {
  if (datagramLength < 0) return true;
  auto* data = static_cast<svc_dg_data*>(transport->xp_p2);
  return XDR_GETPOS(&data->su_xdrs) <= static_cast<u_int>(datagramLength);
}

}  // namespace torva::rpc
