// The shipped clients given a port that is no port: each prints its usage
// line and sends nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "torva/testing.h"

namespace {

TEST(ClientCommandLines, APortThatIsNoPortNumberGetsTheUsageLine) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"sas_example", {"abc", "run1/adc1", "16"}, 2},
      {"m62spectra", {"70000"}, 2},
      {"tsdemo", {"10205x", "3"}, 1},
      {"ersctl", {"", "crate1", "list", "*"}, 2},
      {"ers_example", {"-1", "crate1", "a", "kAnalogOut", "1"}, 2},
  };
  for (const Case& c : cases) {
    torva::testing::ChildProcess p;
    p.start(torva::testing::binPath(c.program), c.args);
    const int code = p.wait();
    SCOPED_TRACE(std::string(c.program) + " \"" + c.args[0] + "\"\n" + p.err());
    EXPECT_EQ(code, c.code);
    EXPECT_NE(p.err().find("usage: "), std::string::npos);
    EXPECT_EQ(p.out(), "");
  }
}

}  // namespace
