// The client's walk over name pages against a stand-in server whose pages
// never move on: the walk must end with a failure, never keep asking.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "sas_protocol_xdr.h"
#include "sasclient.h"
#include "torva/testing.h"

namespace {

// What the stand-in's dispatcher answers with; it runs on the serving thread
// while the test thread waits inside the client's call.
std::atomic<bool> pageHasEntry{false};
std::atomic<int> nameRequests{0};

// Every page is incomplete: no entries, or one whose cookie is the one
// asked from.
void stuckPages(svc_req* request, SVCXPRT* transport) {
  if (request->rq_proc != SAS_READ_NAMES) {
    svcerr_noproc(transport);
    return;
  }
  sasReadNamesArgs args{};
  if (!svc_getargs(transport, sasXdr(xdr_sasReadNamesArgs), reinterpret_cast<caddr_t>(&args))) {
    svcerr_decode(transport);
    return;
  }
  ++nameRequests;
  sasNameEntry entry{const_cast<char*>("stuck"), 1, static_cast<u_int>(args.cookie), nullptr};
  sasReadNamesResult reply{};
  reply.status = SAS_STATUS_OK;
  reply.sasReadNamesResult_u.list = {pageHasEntry ? &entry : nullptr, false};
  svc_sendreply(transport, sasXdr(xdr_sasReadNamesResult), reinterpret_cast<caddr_t>(&reply));
  svc_freeargs(transport, sasXdr(xdr_sasReadNamesArgs), reinterpret_cast<caddr_t>(&args));
}

class StuckServer {
 public:
  StuckServer() {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    transport_ = svcudp_create(socket_);
    if (!transport_ || !svc_register(transport_, SAS_PROGRAM, SAS_VERSION, stuckPages, 0)) return;
    thread_ = std::thread([this] {
      pollfd ready{socket_, POLLIN, 0};
      while (!stop_)
        if (::poll(&ready, 1, 20) > 0) svc_getreq_common(socket_);
    });
  }
  ~StuckServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    svc_unregister(SAS_PROGRAM, SAS_VERSION);
    if (transport_) svc_destroy(transport_);  // closes the socket too
    else ::close(socket_);
  }
  bool serving() const { return thread_.joinable(); }
  int port() const { return port_; }

 private:
  int port_ = torva::testing::freeUdpPort();
  int socket_ = -1;
  SVCXPRT* transport_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class StuckNamePages : public ::testing::TestWithParam<bool> {};

TEST_P(StuckNamePages, EndTheWalkWithAFailure) {
  pageHasEntry = GetParam();
  nameRequests = 0;
  StuckServer server;
  ASSERT_TRUE(server.serving());
  sas::Client client(server.port());
  std::vector<std::string> names;
  EXPECT_EQ(client.listAll("*", names), sas::kRpcFailed);
  EXPECT_NE(client.lastError().find("stops short at cookie 0"), std::string::npos) << client.lastError();
  EXPECT_EQ(nameRequests, 1);
}

INSTANTIATE_TEST_SUITE_P(Pages, StuckNamePages, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "EntryNamingItsOwnCookie" : "NoEntries"; });

}  // namespace
