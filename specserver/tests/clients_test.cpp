// The shipped clients of the spectrum server (sas_example, m62spectra) run
// against it: each gives its claim back on every way out, so the next
// client is never refused for a claim nobody holds, and each says why it
// could not claim the server.
#include <signal.h>

#include <string>
#include <vector>

#include "server_fixture.h"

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

}  // namespace
