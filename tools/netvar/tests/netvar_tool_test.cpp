#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shmlib.h"
#include "torva/testing.h"

namespace {

struct Outcome {
  int code;
  std::string out, err;
};

class NetVarTool : public ::testing::Test {
 protected:
  Outcome run(const std::vector<std::string>& args) {
    torva::testing::ChildProcess p;
    p.start(torva::testing::binPath("netvar"), args);
    int code = p.wait();
    return {code, p.out(), p.err()};
  }

  torva::testing::ScopedNamespace ns;
  torva::testing::Broker broker;
};

TEST_F(NetVarTool, SetsAndGetsSlots) {
  EXPECT_EQ(run({"set-int", "tool", "2", "0x10", "3"}).code, 0);
  Outcome got = run({"get-int", "tool", "1", "4"});
  EXPECT_EQ(got.code, 0);
  EXPECT_EQ(got.out, "0\n16\n16\n16\n");
  EXPECT_EQ(run({"set-int", "tool", "0", "0xFFFFFFFF"}).code, 0);
  EXPECT_EQ(run({"get-int", "tool", "0"}).out, "-1\n");
  EXPECT_EQ(run({"set-string", "tool-text", "62", "last"}).code, 0);
  EXPECT_EQ(run({"get-string", "tool-text", "62"}).out, "last\n");
}

// Numbers that do not fit are refused, not cut down to a slot that exists
// or to another value: 4294967296 must neither read nor write slot 0, nor be
// written there as 0.
TEST_F(NetVarTool, NumbersBeyond32BitsAreUsageErrors) {
  ASSERT_EQ(assignNetInt("wide", 0, 1, 5), 0);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"get-int", "wide", "4294967296"},
           {"set-int", "wide", "4294967296", "7"},
           {"set-int", "wide", "0", "7", "4294967297"},
           {"get-string", "wide", "4294967296"},
           {"set-int", "wide", "0", "4294967296"},
           {"set-int", "wide", "0", "-2147483649"}}) {
    Outcome r = run(args);
    EXPECT_EQ(r.code, 2) << args[0] << " " << args[2] << " " << args.back();
    EXPECT_EQ(r.out, "");
  }
  int32_t value = 0;
  ASSERT_EQ(readNetInt("wide", 0, 1, &value), 0);
  EXPECT_EQ(value, 5);
}

// What a slot cannot keep whole is refused and the slot keeps its text: a
// text cut to fit would later name another file or server.
TEST_F(NetVarTool, ATextIsStoredWholeOrNotAtAll) {
  const std::string longest(63, 'p'), tooLong = "/" + std::string(77, 'q');
  ASSERT_EQ(run({"set-string", "path", "0", longest}).code, 0);
  EXPECT_EQ(run({"get-string", "path", "0"}).out, longest + "\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"set-string", "path", "0", tooLong}, "netvar: the text has 78 characters; a text slot holds at most 63\n"},
      {{"set-string", "path", "0", "two", "words"}, "usage: netvar get-int"},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.code, 2) << c.args.back();
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
  EXPECT_EQ(run({"get-string", "path", "0"}).out, longest + "\n");
}

// Values that never reach the output are a failure, not a silent success.
TEST_F(NetVarTool, AnUnwritableOutputFails) {
  ASSERT_EQ(assignNetInt("full", 0, 1, 5), 0);
  torva::testing::ChildProcess p;
  p.start("/bin/sh", {"-c", "exec \"$0\" get-int full 0 >/dev/full", torva::testing::binPath("netvar")});
  EXPECT_EQ(p.wait(), 1);
  EXPECT_NE(p.err().find("netvar: cannot write standard output: No space left on device"), std::string::npos)
      << p.err();
}

}  // namespace
