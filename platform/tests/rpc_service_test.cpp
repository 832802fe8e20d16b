#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "torva/client_stop.h"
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

int portOf(int socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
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

// A server in a child process whose one procedure takes a second and counts
// its runs in memory the test shares; the reply is the count.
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

class SlowServer {
 public:
  SlowServer() {
    void* shared = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) throw std::runtime_error("no shared memory for the count");
    runs = new (shared) std::atomic<int>(0);
    int socket = boundUdpSocket();
    port_ = portOf(socket);
    child_ = ::fork();
    if (child_ == 0) {
      SVCXPRT* transport = torva::rpc::udpTransport(socket);
      if (!transport || !svc_register(transport, SLOW_PROGRAM, 1, slowDispatch, 0)) _exit(2);
      _exit(torva::rpc::serveUntilStopped(socket) ? 0 : 1);
    }
    ::close(socket);
  }
  ~SlowServer() {
    ::kill(child_, SIGTERM);
    EXPECT_EQ(torva::testing::waitForChild(child_, 5s), 0);
    ::munmap(runs, sizeof(std::atomic<int>));
  }
  int port() const { return port_; }
  int runsSoFar() const { return runs->load(); }

 private:
  int port_;
  pid_t child_;
};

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
  SlowServer server;
  std::string error;
  // Sent again every 200 ms while the first copy runs for a second.
  CLIENT* client = torva::rpc::udpClient("127.0.0.1", server.port(), SLOW_PROGRAM, 1, 5s, error);
  ASSERT_NE(client, nullptr) << error;
  timeval every{0, 200000};
  clnt_control(client, CLSET_RETRY_TIMEOUT, reinterpret_cast<char*>(&every));
  EXPECT_EQ(callSlow(client), 1);
  // A new request (another transaction) runs, after the copies queued behind
  // the first one were answered without running.
  EXPECT_EQ(callSlow(client), 2);
  EXPECT_EQ(server.runsSoFar(), 2);
  clnt_destroy(client);
}

// The clients' calls wait in short tries; each try that ends without an
// answer sends the request again as the same transaction, so the server
// runs it once however many tries it takes.
TEST(RpcClientCall, TriesSendTheSameRequestAgainAndItRunsOnce) {
  SlowServer server;
  std::string error;
  CLIENT* client = torva::rpc::udpClient("127.0.0.1", server.port(), SLOW_PROGRAM, 1, 5s, error);
  ASSERT_NE(client, nullptr) << error;
  for (int expected : {1, 2}) {
    int count = -1;
    EXPECT_EQ(torva::rpc::call(client, 1, xdr(xdr_void), nullptr, xdr(xdr_int), &count, 5s), RPC_SUCCESS);
    EXPECT_EQ(count, expected);
  }
  EXPECT_EQ(server.runsSoFar(), 2);
  clnt_destroy(client);
}

// A client that gives back what it holds on SIGINT or SIGTERM: the signal is
// taken while a call waits (the RPC library holds it back for the whole
// call), and the calls made after it still get the answers that come.
TEST(RpcClientCall, AStopSignalIsTakenWhileACallWaitsAndLaterCallsStillGoOut) {
  SlowServer slow;
  int silent = boundUdpSocket();  // never read: no answer ever comes
  struct Case {
    const char* what;
    int port;
    bool stopFirst;
    clnt_stat status;
  } cases[] = {
      {"a stop while a call waits for a silent server ends it in a few seconds, not its minute",
       portOf(silent), false, RPC_TIMEDOUT},
      {"a call made after the stop waits for its answer", slow.port(), true, RPC_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pid_t child = ::fork();
    if (child == 0) {
      torva::rpc::stopOnSignals();
      if (c.stopFirst) ::raise(SIGTERM);
      std::string error;
      CLIENT* client = torva::rpc::udpClient("127.0.0.1", c.port, SLOW_PROGRAM, 1, 60s, error);
      int count = 0;
      if (!client) _exit(100);
      _exit(torva::rpc::call(client, 1, xdr(xdr_void), nullptr, xdr(xdr_int), &count, 60s));
    }
    if (!c.stopFirst) {
      EXPECT_TRUE(torva::testing::waitUntil([&] { return torva::testing::holdsBack(child, SIGTERM); }));
      ::kill(child, SIGTERM);
    }
    EXPECT_EQ(torva::testing::waitForChild(child, 30s), c.status);
  }
  ::close(silent);
}

// A server served by hand, one request at a time, and clients that pick the
// transaction id of every call, so a call can be sent again at will. Its one
// program answers every procedure with the number of calls it has run.
constexpr rpcprog_t COUNTING_PROGRAM = 0x20000FF2;
int countedRuns = 0;

void countingDispatch(svc_req*, SVCXPRT* transport) {
  int count = ++countedRuns;
  svc_sendreply(transport, xdr(xdr_int), reinterpret_cast<caddr_t>(&count));
}

class HandServedServer {
 public:
  HandServedServer() : socket_(boundUdpSocket()), transport_(torva::rpc::udpTransport(socket_)) {
    countedRuns = 0;
    if (transport_) svc_register(transport_, COUNTING_PROGRAM, 1, countingDispatch, 0);
  }
  ~HandServedServer() {
    svc_unregister(COUNTING_PROGRAM, 1);
    if (transport_) svc_destroy(transport_);  // closes the socket too
  }
  bool made() const { return transport_ != nullptr; }

  // The count the reply to this call carries; -1 when none came.
  int ask(int client, u_int32_t xid, rpcproc_t procedure) {
    char datagram[64];
    XDR out;
    xdrmem_create(&out, datagram, sizeof datagram, XDR_ENCODE);
    rpc_msg call{};
    call.rm_xid = xid;
    call.rm_direction = CALL;
    call.rm_call.cb_rpcvers = RPC_MSG_VERSION;
    call.rm_call.cb_prog = COUNTING_PROGRAM;
    call.rm_call.cb_vers = 1;
    call.rm_call.cb_proc = procedure;
    call.rm_call.cb_cred = call.rm_call.cb_verf = _null_auth;
    if (!xdr_callmsg(&out, &call)) return -1;
    sockaddr_in server = torva::testing::loopbackAddress(portOf(socket_));
    if (::sendto(client, datagram, XDR_GETPOS(&out), 0, reinterpret_cast<sockaddr*>(&server), sizeof server) < 0)
      return -1;
    pollfd request{socket_, POLLIN, 0};
    if (::poll(&request, 1, 1000) == 1) svc_getreq_common(socket_);
    pollfd answer{client, POLLIN, 0};
    if (::poll(&answer, 1, 1000) != 1) return -1;
    ssize_t length = ::recv(client, datagram, sizeof datagram, 0);
    XDR in;
    xdrmem_create(&in, datagram, length < 0 ? 0 : static_cast<u_int>(length), XDR_DECODE);
    int count = -1;
    rpc_msg reply{};
    reply.acpted_rply.ar_verf = _null_auth;
    reply.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(&count);
    reply.acpted_rply.ar_results.proc = xdr(xdr_int);
    if (!xdr_replymsg(&in, &reply) || reply.rm_xid != xid) return -1;
    return count;
  }

 private:
  int socket_;
  SVCXPRT* transport_;
};

class Client {
 public:
  Client() : socket_(boundUdpSocket()) {}
  ~Client() { ::close(socket_); }
  operator int() const { return socket_; }

 private:
  int socket_;
};

TEST(ReplyCache, OnlyTheSameCallFromTheSameClientIsAnsweredWithoutRunning) {
  HandServedServer server;
  ASSERT_TRUE(server.made());
  Client first, second;
  struct Call {
    const char* what;
    const Client& from;
    u_int32_t xid;
    rpcproc_t procedure;
    int count;
  } calls[] = {
      {"a new call runs", first, 7, 1, 1},
      {"the same call sent again is answered as before", first, 7, 1, 1},
      {"another transaction runs", first, 8, 1, 2},
      {"another procedure under the same transaction id runs", first, 7, 2, 3},
      {"another client's call under the same transaction id runs", second, 7, 1, 4},
      {"each is kept apart: the first is still answered as before", first, 7, 1, 1},
  };
  for (const Call& c : calls) EXPECT_EQ(server.ask(c.from, c.xid, c.procedure), c.count) << c.what;
}

// A server that runs for weeks answers many more calls than the cache keeps:
// it keeps the latest, forgets the oldest, and loses no memory doing so.
TEST(ReplyCache, KeepsTheLatestRepliesAndForgetsTheOldest) {
  HandServedServer server;
  ASSERT_TRUE(server.made());
  Client client;
  constexpr u_int32_t calls = 300;
  for (u_int32_t xid = 1; xid <= calls; ++xid) ASSERT_EQ(server.ask(client, xid, 1), static_cast<int>(xid));
  EXPECT_EQ(server.ask(client, calls, 1), static_cast<int>(calls)) << "the latest reply is kept";
  EXPECT_EQ(server.ask(client, 1, 1), static_cast<int>(calls) + 1) << "the oldest is forgotten and runs again";
}

}  // namespace
