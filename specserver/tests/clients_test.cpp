// The shipped clients of the spectrum server (sas_example, m62spectra) run
// against it: each gives its claim back on every way out, so the next
// client is never refused for a claim nobody holds, and each says why it
// could not claim the server.
#include <signal.h>

#include <atomic>
#include <string>
#include <vector>

#include "sas_protocol_xdr.h"
#include "server_fixture.h"
#include "torva/rpc_stand_in.h"

namespace {

using namespace std::chrono_literals;
using torva::testing::binPath;
using torva::testing::ChildProcess;

class Clients : public ServerTest {
 protected:
  struct Outcome {
    int code;
    std::string err;
  };
  Outcome run(const std::string& program, std::vector<std::string> args) {
    ChildProcess p;
    p.start(binPath(program), args);
    int code = p.wait(30s);
    return {code, p.err()};
  }
  // A later client is not refused: nobody holds the server.
  void expectUnclaimed() {
    EXPECT_EQ(client_->authorise("later", 0), 0) << errorReport();
    EXPECT_EQ(client_->unauthorise(), 0);
  }
};

TEST_F(Clients, AFailedRunGivesTheClaimBack) {
  const std::vector<std::string> args = {std::to_string(port_), "run1/adc1", "16"};
  ASSERT_EQ(run("sas_example", args).code, 0);
  Outcome second = run("sas_example", args);
  EXPECT_EQ(second.code, 1);
  EXPECT_NE(second.err.find("create: status 4: run1/adc1: Spectrum already exists"), std::string::npos)
      << second.err;
  expectUnclaimed();
}

TEST_F(Clients, AClaimThatCannotBeHadSaysWhy) {
  ASSERT_EQ(client_->authorise("holder", 0), 0);
  const std::string port = std::to_string(port_);
  const std::string nobody = std::to_string(port_ + 100);  // kept for this test; nothing serves it
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {"sas_example", {port, "run1/adc1", "16"}, "authorise: status 2: User space full on server"},
      {"m62spectra", {port}, "m62spectra: the spectrum server refused the claim at port " + port + ": User space full on server"},
      {"m62spectra", {nobody}, "m62spectra: no spectrum server answers at port " + nobody +
                                   ": RPC: Unable to receive; errno = Connection refused"},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.program, c.args);
    SCOPED_TRACE(std::string(c.program) + " " + c.args[0] + "\n" + r.err);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos);
  }
}

// A signal while the client waits for a server that does not answer yet:
// the answer that comes is still taken, and the claim it brought given back.
TEST_F(Clients, AStopWhileTheServerHangsGivesTheClaimBack) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
  } cases[] = {
      {"sas_example", {std::to_string(port_), "run1/adc1", "16"}},
      {"m62spectra", {std::to_string(port_)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ChildProcess p;
    {
      torva::testing::Paused server(server_->pid());
      p.start(binPath(c.program), c.args);
      // The claim waits for the stopped server, every signal held back.
      ASSERT_TRUE(torva::testing::waitUntil([&] { return torva::testing::holdsBack(p.pid(), SIGINT); }));
      p.signal(SIGINT);
    }
    EXPECT_EQ(p.wait(30s), 1) << p.err();
    EXPECT_NE(p.err().find("stopped by a signal"), std::string::npos) << p.err();
    expectUnclaimed();
  }
}

// A server that grants the claim and then cannot look a spectrum up (its
// lookups fail, as a request no answer comes to does): m62spectra says so and
// fails, instead of passing the spectra over as ones the server does not hold,
// and still gives its claim back.
std::atomic<int> claimsGivenBack{0};

void claimsButCannotLookUp(svc_req* request, SVCXPRT* transport) {
  switch (request->rq_proc) {
    case SAS_AUTHORISE: {
      sasAuthoriseResult granted{};
      granted.status = SAS_STATUS_OK;
      svc_sendreply(transport, sasXdr(xdr_sasAuthoriseResult), reinterpret_cast<caddr_t>(&granted));
      return;
    }
    case SAS_UNAUTHORISE: {
      ++claimsGivenBack;
      sasStatus done = SAS_STATUS_OK;
      svc_sendreply(transport, sasXdr(xdr_sasStatus), reinterpret_cast<caddr_t>(&done));
      return;
    }
    case SAS_LOOKUP:
      svcerr_systemerr(transport);
      return;
  }
  svcerr_noproc(transport);
}

TEST(M62Spectra, ASpectrumThatCannotBeLookedUpFailsTheRun) {
  torva::testing::ScopedNamespace ns;
  claimsGivenBack = 0;
  const int port = torva::testing::freeUdpPort();
  torva::testing::RpcStandIn server(port, SAS_PROGRAM, SAS_VERSION, claimsButCannotLookUp);
  ASSERT_TRUE(server.serving());
  ChildProcess p;
  p.start(binPath("m62spectra"), {std::to_string(port)});
  EXPECT_EQ(p.wait(30s), 1) << p.out();
  EXPECT_EQ(p.err(), "m62spectra: cM62.adc1 cannot be looked up: RPC: Remote system error\n");
  EXPECT_EQ(claimsGivenBack, 1);
}

}  // namespace
