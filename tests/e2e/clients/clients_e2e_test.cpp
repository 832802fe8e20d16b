// The shipped clients and tools given a number that is none (a port, a count,
// a record number): each prints its usage line and does nothing, rather than
// acting on what strtol made of the text ("5x" as 5, "abc" as 0).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "torva/testing.h"

namespace {

TEST(ClientCommandLines, ANumberThatIsNoNumberGetsTheUsageLine) {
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
      {"sas_example", {"10230", "run1/adc1", "abc"}, 2},
      {"sas_example", {"10230", "run1/adc1", "16x"}, 2},
      {"m62spectra", {"10230", "12x"}, 2},
      {"tsdemo", {"10205", "3x"}, 1},
      {"tapdump", {"-r", "5x", "image.tap"}, 2},
  };
  for (const Case& c : cases) {
    torva::testing::ChildProcess p;
    p.start(torva::testing::binPath(c.program), c.args);
    const int code = p.wait();
    std::string line = c.program;
    for (const std::string& arg : c.args) line += " \"" + arg + "\"";
    SCOPED_TRACE(line + "\n" + p.err());
    EXPECT_EQ(code, c.code);
    EXPECT_NE(p.err().find("usage: "), std::string::npos);
    EXPECT_EQ(p.out(), "");
  }
}

}  // namespace
