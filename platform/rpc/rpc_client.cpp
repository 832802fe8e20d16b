#include "torva/rpc_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstdint>

namespace torva::rpc {

timeval toTimeval(std::chrono::milliseconds t) {
  return {static_cast<time_t>(t.count() / 1000), static_cast<suseconds_t>((t.count() % 1000) * 1000)};
}

CLIENT* udpClient(const std::string& host, int port, rpcprog_t program, rpcvers_t version,
                  std::chrono::milliseconds timeout, std::string& error) {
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

}  // namespace torva::rpc
