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
      // Refused at once, so nothing after the reason: no claim can be made later.
      {"m62spectra", {nobody}, "m62spectra: no spectrum server answers at port " + nobody +
                                   ": RPC: Unable to receive; errno = Connection refused\n"},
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

// A claim no answer came to waits in the stopped server's queue and is made
// once the server goes on: each client says so and where to read how to free
// the server, since nobody will give that claim back.
TEST_F(Clients, AClaimThatGotNoAnswerSaysItMayStillBeMade) {
  const std::string port = std::to_string(port_);
  struct Case {
    const char* program;
    std::vector<std::string> args;
  } cases[] = {
      {"sas_example", {port, "run1/adc1", "16"}},
      {"m62spectra", {port}},
  };
  ChildProcess clients[std::size(cases)];
  {
    torva::testing::Paused server(server_->pid());
    for (std::size_t i = 0; i < std::size(cases); ++i) clients[i].start(binPath(cases[i].program), cases[i].args);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].program);
      EXPECT_EQ(clients[i].wait(30s), 1);
      EXPECT_NE(clients[i].err().find("RPC: Timed out; the claim may still be made when the server answers, and "
                                      "then holds it (see \"Freeing the spectrum server\" in the README)\n"),
                std::string::npos)
          << clients[i].err();
    }
  }
  // And so it is: the first of the queued claims holds the server.
  EXPECT_TRUE(torva::testing::waitUntil([&] { return client_->authorise("later", 0) == 2; }, 60s)) << errorReport();
}

// A server that grants the claim and then fails one request as a request no
// answer comes to does: a lookup (which would otherwise pass for a spectrum
// the server does not hold) or the giving back of the claim. m62spectra says
// which failed and fails, and still gives its claim back.
enum class Failing { kLookup, kGiveBack };
std::atomic<Failing> failing{Failing::kLookup};
std::atomic<int> claimsGivenBack{0};

void claimsButFails(svc_req* request, SVCXPRT* transport) {
  switch (request->rq_proc) {
    case SAS_AUTHORISE: {
      sasAuthoriseResult granted{};
      granted.status = SAS_STATUS_OK;
      svc_sendreply(transport, sasXdr(xdr_sasAuthoriseResult), reinterpret_cast<caddr_t>(&granted));
      return;
    }
    case SAS_UNAUTHORISE: {
      ++claimsGivenBack;
      if (failing == Failing::kGiveBack) {
        svcerr_systemerr(transport);
        return;
      }
      sasStatus done = SAS_STATUS_OK;
      svc_sendreply(transport, sasXdr(xdr_sasStatus), reinterpret_cast<caddr_t>(&done));
      return;
    }
    case SAS_LOOKUP: {
      if (failing == Failing::kLookup) {
        svcerr_systemerr(transport);
        return;
      }
      sasLookupResult none{};
      none.status = static_cast<sasStatus>(sas::kNoSuchSpectrum);
      svc_sendreply(transport, sasXdr(xdr_sasLookupResult), reinterpret_cast<caddr_t>(&none));
      return;
    }
  }
  svcerr_noproc(transport);
}

TEST(M62Spectra, ARequestThatFailsFailsTheRunAndSaysWhich) {
  torva::testing::ScopedNamespace ns;
  const int port = torva::testing::freeUdpPort();
  torva::testing::RpcStandIn server(port, SAS_PROGRAM, SAS_VERSION, claimsButFails);
  ASSERT_TRUE(server.serving());
  struct Case {
    Failing request;
    std::string says;
  } cases[] = {
      {Failing::kLookup, "m62spectra: cM62.adc1 cannot be looked up: RPC: Remote system error\n"},
      {Failing::kGiveBack, "m62spectra: the claim of the spectrum server at port " + std::to_string(port) +
                               " was not given back: RPC: Remote system error\n"},
  };
  for (const Case& c : cases) {
    failing = c.request;
    claimsGivenBack = 0;
    ChildProcess p;
    p.start(binPath("m62spectra"), {std::to_string(port)});
    EXPECT_EQ(p.wait(30s), 1) << p.out();
    EXPECT_EQ(p.err(), c.says);
    EXPECT_EQ(claimsGivenBack, 1);
  }
}

}  // namespace
