// A stand-in RPC server on a loopback UDP port, for tests of a client
// against answers no real server of the system gives.
#pragma once

#include <rpc/rpc.h>

#include <atomic>
#include <thread>

namespace torva::testing {

// Serves program/version on 127.0.0.1:port with dispatch, on its own thread,
// until destroyed.
// The RPC library keeps one table of registered programs per process, so
// two stand-ins alive at once must serve different programs.
class RpcStandIn {
 public:
  using Dispatch = void (*)(svc_req*, SVCXPRT*);
  RpcStandIn(int port, unsigned long program, unsigned long version, Dispatch dispatch);
  ~RpcStandIn();
  RpcStandIn(const RpcStandIn&) = delete;
  RpcStandIn& operator=(const RpcStandIn&) = delete;

  // False when the port, the transport or the registration could not be had.
  bool serving() const { return thread_.joinable(); }

 private:
  unsigned long program_, version_;
  int socket_ = -1;
  SVCXPRT* transport_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace torva::testing
