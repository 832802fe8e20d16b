// The client side shared by the RPC clients of the system's servers.
#pragma once

#include <rpc/rpc.h>

#include <chrono>
#include <string>

namespace torva::rpc {

timeval toTimeval(std::chrono::milliseconds t);

// A UDP client of program/version at host:port, named by address or host
// name; the servers never register with a port mapper, so the port is
// given. A request goes out once: the retry interval is the whole timeout,
// so a lost datagram shows as a failed call, never as a request served
// twice. Null with error set when the client cannot be made.
CLIENT* udpClient(const std::string& host, int port, rpcprog_t program, rpcvers_t version,
                  std::chrono::milliseconds timeout, std::string& error);

}  // namespace torva::rpc
