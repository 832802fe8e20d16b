#include "torva/rpc_service.h"

#include <poll.h>
#include <rpc/svc_dg.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace torva::rpc {

namespace {

// The length of the datagram being served; -1 outside the loop.
ssize_t datagramLength = -1;

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void blockStopSignals() {
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool serveUntilStopped(int socket) {
  blockStopSignals();
  sigset_t set = stopSignals();
  int signals = ::signalfd(-1, &set, SFD_CLOEXEC);
  pollfd ready[2] = {{socket, POLLIN, 0}, {signals, POLLIN, 0}};
  for (;;) {
    if (::poll(ready, signals >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      if (signals >= 0) ::close(signals);
      return false;
    }
    if (signals >= 0 && (ready[1].revents & POLLIN)) {
      ::close(signals);
      return true;
    }
    if (ready[0].revents & POLLIN) {
      datagramLength = ::recv(socket, nullptr, 0, MSG_PEEK | MSG_TRUNC);
      svc_getreq_common(socket);
      datagramLength = -1;
    }
  }
}

bool decodedWithinDatagram(SVCXPRT* transport) {
  if (datagramLength < 0) return true;
  auto* data = static_cast<svc_dg_data*>(transport->xp_p2);
  return XDR_GETPOS(&data->su_xdrs) <= static_cast<u_int>(datagramLength);
}

}  // namespace torva::rpc
