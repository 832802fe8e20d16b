#include "torva/rpc_stand_in.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "torva/testing.h"

#if defined(__SANITIZE_THREAD__)
extern "C" {
void AnnotateIgnoreReadsBegin(const char* file, int line);
void AnnotateIgnoreReadsEnd(const char* file, int line);
void AnnotateIgnoreWritesBegin(const char* file, int line);
void AnnotateIgnoreWritesEnd(const char* file, int line);
}
#endif

namespace torva::testing {

namespace {

// Serves one request with the stand-in's own reads and writes hidden from
// ThreadSanitizer: it stands for another process, so the RPC library's
// scratch buffers it shares here with the client, ordered by the socket
// where the sanitizer cannot see, are not shared in a real run.
void serveOneRequest(int socket) {
#if defined(__SANITIZE_THREAD__)
  AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
  AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
  svc_getreq_common(socket);
#if defined(__SANITIZE_THREAD__)
  AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
  AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
}

}  // namespace

RpcStandIn::RpcStandIn(int port, unsigned long program, unsigned long version, Dispatch dispatch)
    : program_(program), version_(version) {
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  sockaddr_in address = loopbackAddress(port);
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
  transport_ = svcudp_create(socket_);
  if (!transport_ || !svc_register(transport_, program_, version_, dispatch, 0)) return;
  thread_ = std::thread([this] {
    pollfd ready{socket_, POLLIN, 0};
    while (!stop_)
      if (::poll(&ready, 1, 20) > 0) serveOneRequest(socket_);
  });
}

RpcStandIn::~RpcStandIn() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  svc_unregister(program_, version_);
  if (transport_)
    svc_destroy(transport_);  // closes the socket too
  else if (socket_ >= 0)
    ::close(socket_);
}

}  // namespace torva::testing
