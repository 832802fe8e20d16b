#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "torva/rpc_client.h"
#include "torva/rpc_service.h"
#include "torva/testing.h"

namespace {

using namespace std::chrono_literals;

int boundUdpSocket() {
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return s;
}

// A number well above the open ones, so no descriptor made later takes it.
int closedDescriptor() {
  int s = boundUdpSocket();
  int high = ::fcntl(s, F_DUPFD_CLOEXEC, 512);
  ::close(s);
  ::close(high);
  return high;
}

// The child's exit status: 0 when the loop said "stopped", 1 when it said
// "failed"; -1 when it had not returned within the time limit.
int serveInChild(int (*makeSocket)(), bool sendStop) {
  int ready[2];
  if (::pipe(ready) != 0) return -2;
  pid_t child = ::fork();
  if (child == 0) {
    int socket = makeSocket();
    // Blocked before the parent may signal, so the stop waits for the loop.
    torva::rpc::blockStopSignals();
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    _exit(torva::rpc::serveUntilStopped(socket) ? 0 : 1);
  }
  char c;
  (void)!::read(ready[0], &c, 1);
  ::close(ready[0]);
  ::close(ready[1]);
  if (sendStop) ::kill(child, SIGTERM);
  return torva::testing::waitForChild(child, 5s);
}

TEST(RpcServiceLoop, EndsWithTheRightResult) {
  struct Case {
    const char* what;
    int (*makeSocket)();
    bool sendStop;
    int status;
  } cases[] = {
      {"a stop signal ends the loop as stopped", boundUdpSocket, true, 0},
      {"a descriptor that is not open fails at once", closedDescriptor, false, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(serveInChild(c.makeSocket, c.sendStop), c.status) << c.what;
}

// A server whose one procedure takes a second and counts its runs in memory
// the test shares; the reply is the count.
constexpr rpcprog_t SLOW_PROGRAM = 0x20000FF1;
std::atomic<int>* runs = nullptr;

template <typename F>
xdrproc_t xdr(F f) {
  return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(f));
}

void slowDispatch(svc_req*, SVCXPRT* transport) {
  std::this_thread::sleep_for(1s);
  int count = ++*runs;
  svc_sendreply(transport, xdr(xdr_int), reinterpret_cast<caddr_t>(&count));
}

// The count the procedure answers with; -1 when the call fails.
int callSlow(CLIENT* client) {
  int count = -1;
  timeval total{5, 0};
  if (clnt_call(client, 1, xdr(xdr_void), nullptr, xdr(xdr_int), reinterpret_cast<caddr_t>(&count),
                total) != RPC_SUCCESS)
    return -1;
  return count;
}

TEST(RpcServiceLoop, ARequestSentAgainIsAnsweredWithoutRunningAgain) {
  void* shared = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  runs = new (shared) std::atomic<int>(0);
  int socket = boundUdpSocket();
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  int port = ntohs(address.sin_port);
  pid_t child = ::fork();
  if (child == 0) {
    SVCXPRT* transport = torva::rpc::udpTransport(socket);
    if (!transport || !svc_register(transport, SLOW_PROGRAM, 1, slowDispatch, 0)) _exit(2);
    _exit(torva::rpc::serveUntilStopped(socket) ? 0 : 1);
  }
  ::close(socket);
  std::string error;
  // Sent again every 200 ms while the first copy runs for a second.
  CLIENT* client = torva::rpc::udpClient("127.0.0.1", port, SLOW_PROGRAM, 1, 5s, error);
  ASSERT_NE(client, nullptr) << error;
  timeval every{0, 200000};
  clnt_control(client, CLSET_RETRY_TIMEOUT, reinterpret_cast<char*>(&every));
  EXPECT_EQ(callSlow(client), 1);
  // A new request (another transaction) runs, after the copies queued behind
  // the first one were answered without running.
  EXPECT_EQ(callSlow(client), 2);
  EXPECT_EQ(runs->load(), 2);
  clnt_destroy(client);
  ::kill(child, SIGTERM);
  EXPECT_EQ(torva::testing::waitForChild(child, 5s), 0);
  ::munmap(shared, sizeof(std::atomic<int>));
}

}  // namespace
