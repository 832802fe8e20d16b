#include "torva/rpc_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "torva/client_stop.h"

namespace torva::rpc {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a signal may wait to be taken while a call waits.
constexpr milliseconds kTry{250};
// How long a call waits for its answer once the program was asked to stop.
constexpr milliseconds kAfterStop{3000};

// The wait of one try; the RPC library takes the client's timeout over the
// one a call names.
timeval setWait(CLIENT* client, milliseconds wait) {
  timeval t = toTimeval(wait);
  clnt_control(client, CLSET_TIMEOUT, reinterpret_cast<char*>(&t));
  // No copy within a try: the next try sends one.
  clnt_control(client, CLSET_RETRY_TIMEOUT, reinterpret_cast<char*>(&t));
  return t;
}

}  // namespace

timeval toTimeval(milliseconds t) {
  return {static_cast<time_t>(t.count() / 1000), static_cast<suseconds_t>((t.count() % 1000) * 1000)};
}

CLIENT* udpClient(const std::string& host, int port, rpcprog_t program, rpcvers_t version, milliseconds timeout,
                  std::string& error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
      error = "unknown host " + host;
      return nullptr;
    }
    address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
  }
  int socket = RPC_ANYSOCK;
  timeval total = toTimeval(timeout);
  CLIENT* client = clntudp_create(&address, program, version, total, &socket);
  if (!client) {
    error = clnt_spcreateerror("clntudp_create");
    return nullptr;
  }
  clnt_control(client, CLSET_TIMEOUT, reinterpret_cast<char*>(&total));
  return client;
}

clnt_stat call(CLIENT* client, rpcproc_t procedure, xdrproc_t encode, void* args, xdrproc_t decode,
               void* result, milliseconds total) {
  const auto start = Clock::now();
  bool stopSeen = stopRequested();
  auto deadline = start + (stopSeen ? std::min(total, kAfterStop) : total);
  bool again = false;
  u_int32_t xid = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    // Never a try of no time: the library would send and not wait at all.
    const timeval wait = setWait(client, std::clamp(left, milliseconds(1), kTry));
    if (again) clnt_control(client, CLSET_XID, reinterpret_cast<char*>(&xid));
    const clnt_stat status = clnt_call(client, procedure, encode, static_cast<caddr_t>(args), decode,
                                       static_cast<caddr_t>(result), wait);
    if (status != RPC_TIMEDOUT) return status;
    if (!stopSeen && stopRequested()) {
      stopSeen = true;
      deadline = std::min(deadline, Clock::now() + kAfterStop);
    }
    if (Clock::now() >= deadline) return status;
    // The next try is the same request: its copy is answered, never run again.
    clnt_control(client, CLGET_XID, reinterpret_cast<char*>(&xid));
    again = true;
  }
}

std::string failureText(CLIENT* client, clnt_stat status) {
  std::string text = clnt_sperrno(status);
  // The library's words alone leave the operator guessing: arguments fail to
  // encode only when one is longer than its bound in the protocol (or the
  // whole request than a datagram), and the library then sends nothing.
  if (status == RPC_CANTENCODEARGS)
    return text + ": a name, text or list in the request is longer than the protocol carries; nothing was sent";
  rpc_err error{};
  clnt_geterr(client, &error);
  if ((status == RPC_CANTSEND || status == RPC_CANTRECV) && error.re_errno != 0)
    text += std::string("; errno = ") + std::strerror(error.re_errno);
  return text;
}

}  // namespace torva::rpc
