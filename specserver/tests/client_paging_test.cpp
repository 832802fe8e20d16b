// The client's walk over name pages against a stand-in server whose pages
// never move on: the walk must end with a failure, never keep asking.
#include <gtest/gtest.h>

#include <atomic>

#include "sas_protocol_xdr.h"
#include "sasclient.h"
#include "torva/rpc_stand_in.h"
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

class StuckNamePages : public ::testing::TestWithParam<bool> {};

TEST_P(StuckNamePages, EndTheWalkWithAFailure) {
  pageHasEntry = GetParam();
  nameRequests = 0;
  const int port = torva::testing::freeUdpPort();
  torva::testing::RpcStandIn server(port, SAS_PROGRAM, SAS_VERSION, stuckPages);
  ASSERT_TRUE(server.serving());
  sas::Client client(port);
  std::vector<std::string> names;
  EXPECT_EQ(client.listAll("*", names), sas::kRpcFailed);
  EXPECT_NE(client.lastError().find("stops short at cookie 0"), std::string::npos) << client.lastError();
  EXPECT_EQ(nameRequests, 1);
}

INSTANTIATE_TEST_SUITE_P(Pages, StuckNamePages, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "EntryNamingItsOwnCookie" : "NoEntries"; });

}  // namespace
