// The client's walk over list pages against a stand-in server whose pages
// never move on: the walk must end with a failure, never keep asking.
#include <gtest/gtest.h>

#include <atomic>

#include "ers_client.h"
#include "ers_xdr.h"
#include "torva/rpc_stand_in.h"
#include "torva/testing.h"

namespace {

// What the stand-in's dispatcher answers with; it runs on the serving thread
// while the test thread waits inside the client's call.
std::atomic<bool> pageHasEntry{false};
std::atomic<int> listRequests{0};

// Every page is incomplete: no entries, or one that names the start asked
// from as the next page.
void stuckPages(svc_req* request, SVCXPRT* transport) {
  if (request->rq_proc != ERS_LIST) {
    svcerr_noproc(transport);
    return;
  }
  ersListArgs args{};
  if (!svc_getargs(transport, ersXdr(xdr_ersListArgs), reinterpret_cast<caddr_t>(&args))) {
    svcerr_decode(transport);
    return;
  }
  ++listRequests;
  ersNameEntry entry{const_cast<char*>("stuck"), args.start, nullptr};
  ersNameListResult reply{};
  reply.status = ERS_ST_OK;
  reply.ersNameListResult_u.list = {pageHasEntry ? &entry : nullptr, false};
  svc_sendreply(transport, ersXdr(xdr_ersNameListResult), reinterpret_cast<caddr_t>(&reply));
  svc_freeargs(transport, ersXdr(xdr_ersListArgs), reinterpret_cast<caddr_t>(&args));
}

class StuckPages : public ::testing::TestWithParam<bool> {};

TEST_P(StuckPages, EndTheWalkWithAFailure) {
  pageHasEntry = GetParam();
  listRequests = 0;
  const int port = torva::testing::freeUdpPort();
  torva::testing::RpcStandIn server(port, ers::programNumber(port), ERS_VERSION, stuckPages);
  ASSERT_TRUE(server.serving());
  ers::Client client(port, "crate1");
  ers::Page all = client.listAll("*");
  EXPECT_EQ(all.status, ers::kRpcFailed);
  EXPECT_FALSE(all.complete);
  EXPECT_NE(client.lastError().find("stops short at entry 0"), std::string::npos) << client.lastError();
  EXPECT_EQ(listRequests, 1);
}

INSTANTIATE_TEST_SUITE_P(Pages, StuckPages, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "EntryNamingItsOwnStart" : "NoEntries"; });

}  // namespace
