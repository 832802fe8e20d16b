#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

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

}  // namespace
