// The client's walk over list pages against a server that misbehaves: its
// pages must end the walk with a failure, never keep it asking.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "ers_client.h"
#include "ers_xdr.h"
#include "torva/testing.h"

namespace {

// Answers every list request from `start` with the same incomplete page:
// no entries, or one entry that names `start` again as the next page.
class StuckListServer {
 public:
  explicit StuckListServer(bool withEntry) : withEntry_(withEntry) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    thread_ = std::thread([this] { serve(); });
  }
  ~StuckListServer() {
    stop_ = true;
    thread_.join();
    ::close(socket_);
  }
  int port() const { return port_; }
  bool bound() const { return bound_; }
  int requests() const { return requests_; }

 private:
  void serve() {
    pollfd ready{socket_, POLLIN, 0};
    while (!stop_) {
      if (::poll(&ready, 1, 20) <= 0) continue;
      char request[2048];
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      ssize_t n = ::recvfrom(socket_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n < 40) continue;
      ++requests_;
      answer(request, static_cast<std::size_t>(n), from);
    }
  }

  void answer(char* request, std::size_t length, const sockaddr_in& to) {
    // The client's calls carry no credentials: the arguments follow ten words.
    std::uint32_t xid;
    std::memcpy(&xid, request, sizeof xid);
    XDR in;
    xdrmem_create(&in, request + 40, static_cast<u_int>(length - 40), XDR_DECODE);
    ersListArgs args{};
    if (!xdr_ersListArgs(&in, &args)) return;
    ersNameEntry entry{const_cast<char*>("stuck"), args.start, nullptr};
    ersNameListResult result{};
    result.status = ERS_ST_OK;
    result.ersNameListResult_u.list = {withEntry_ ? &entry : nullptr, false};

    rpc_msg reply{};
    reply.rm_xid = ntohl(xid);
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_ACCEPTED;
    reply.acpted_rply.ar_verf = _null_auth;
    reply.acpted_rply.ar_stat = SUCCESS;
    reply.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(&result);
    reply.acpted_rply.ar_results.proc = ersXdr(xdr_ersNameListResult);
    char datagram[2048];
    XDR out;
    xdrmem_create(&out, datagram, sizeof datagram, XDR_ENCODE);
    if (xdr_replymsg(&out, &reply))
      ::sendto(socket_, datagram, xdr_getpos(&out), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    xdr_free(ersXdr(xdr_ersListArgs), reinterpret_cast<char*>(&args));
  }

  bool withEntry_;
  int port_ = torva::testing::freeUdpPort();
  int socket_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

class StuckPages : public ::testing::TestWithParam<bool> {};

TEST_P(StuckPages, EndTheWalkWithAFailure) {
  StuckListServer server(GetParam());
  ASSERT_TRUE(server.bound());
  ers::Client client(server.port(), "crate1");
  ers::Page all = client.listAll("*");
  EXPECT_EQ(all.status, ers::kRpcFailed);
  EXPECT_FALSE(all.complete);
  EXPECT_NE(client.lastError().find("stops short at entry 0"), std::string::npos) << client.lastError();
  EXPECT_EQ(server.requests(), 1);
}

INSTANTIATE_TEST_SUITE_P(Pages, StuckPages, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "EntryNamingItsOwnStart" : "NoEntries"; });

}  // namespace
