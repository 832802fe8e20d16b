/*
 * Runs the built ersctl program as a child process against a live parameter server and checks its
 * exit status, standard output and standard error. Before each test the fixture starts a server
 * with the same three registers. Most calls go through run(), which waits for the child and
 * returns what it printed; the last test needs a shell redirection and starts its own child.
 */
#include <string>
#include <vector>

#include "server_fixture.h"

namespace {

struct Outcome {
  int code;
  std::string out, err;
};

class ErsctlTool : public ServerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(start("a.one ersTestStore id=1\n"
                      "a.two ersTestStore\n"
                      "b.one ersTestStore\n"));
  }

  // ersctl with the server's port and resource before args.
  Outcome run(const std::vector<std::string>& args, int port = 0) const {
    // Port 0 stands for the fixture's own server.
    std::vector<std::string> all = {std::to_string(port ? port : port_), "crate1"};
    all.insert(all.end(), args.begin(), args.end());
    torva::testing::ChildProcess p;
    p.start(torva::testing::binPath("ersctl"), all);
    int code = p.wait();
    return {code, p.out(), p.err()};
  }
};

TEST_F(ErsctlTool, EachCommandShowsWhatTheServerAnswered) {
  // Rows run in order against one server: the first stores "7 V" in a.two, which the later read
  // row expects.
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* out;
    std::string err;
  } cases[] = {
      {{"write", "a.two", "7 V"}, 0, "", ""},
      {{"list", "a.*"}, 0, "a.one\na.two\n", ""},
      {{"read", "a.*"}, 0, "a.one = \"\"\na.two = \"7 V\"\n", ""},
      {{"attr", "a.one"}, 0, "a.one: id=1\n", ""},
      {{"init", "b.one"}, 0, "", ""},
      {{"list", "none.*"}, 0, "", ""},
      {{"init", "none"}, 1, "", "ersctl: init: status 4\n"},
      {{"write", "none", "1"}, 1, "", "ersctl: write: status 4\n"},
      {{"attr", "none"}, 1, "", "ersctl: attr: status 4\n"},
      {{"write", "a.two"}, 2, "", "usage: "},
      {{"remove", "a.two"}, 2, "", "usage: "},
      {{"write", "a.two", std::string(ERS_MAX_STRING + 1, 'v')}, 1, "",
       "ersctl: write: ParamServer: RPC: Can't encode arguments: a name, text or list in the request is longer "
       "than the protocol carries; nothing was sent\n"},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args);
    // The trace takes two arguments, so a row needs at least that many.
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + "\n" + r.err);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    // Searching back from position 0 matches only at the start, so "usage: " is enough for the
    // whole usage text.
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u);
  }
}

TEST_F(ErsctlTool, ANonAnsweringServerIsAFailure) {
  // The port 100 above the test's is kept for this test, and nothing listens there.
  Outcome r = run({"list", "*"}, port_ + 100);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("ersctl: list: ParamServer", 0), 0u) << r.err;
}

// Names that never reach the output are a failure, not a silent success.
TEST_F(ErsctlTool, AnUnwritableOutputFails) {
  torva::testing::ChildProcess p;
  // Writes to /dev/full fail with ENOSPC, which turns a successful list into exit status 1. The
  // exec makes that status ersctl's own, and the quotes keep the shell from expanding the
  // asterisk.
  p.start("/bin/sh", {"-c", "exec \"$0\" \"$1\" crate1 list '*' >/dev/full", torva::testing::binPath("ersctl"),
                      std::to_string(port_)});
  EXPECT_EQ(p.wait(), 1);
  EXPECT_NE(p.err().find("ersctl: cannot write standard output: No space left on device"), std::string::npos)
      << p.err();
}

}  // namespace
