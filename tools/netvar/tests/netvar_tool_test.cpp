#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shmlib.h"
#include "torva/testing.h"

namespace {

struct Outcome {
  int code;
  std::string out;
};

class NetVarTool : public ::testing::Test {
 protected:
  Outcome run(const std::vector<std::string>& args) {
    torva::testing::ChildProcess p;
    p.start(torva::testing::binPath("netvar"), args);
    int code = p.wait();
    return {code, p.out()};
  }

  torva::testing::ScopedNamespace ns;
  torva::testing::Broker broker;
};

TEST_F(NetVarTool, SetsAndGetsSlots) {
  EXPECT_EQ(run({"set-int", "tool", "2", "0x10", "3"}).code, 0);
  Outcome got = run({"get-int", "tool", "1", "4"});
  EXPECT_EQ(got.code, 0);
  EXPECT_EQ(got.out, "0\n16\n16\n16\n");
  EXPECT_EQ(run({"set-string", "tool-text", "62", "last"}).code, 0);
  EXPECT_EQ(run({"get-string", "tool-text", "62"}).out, "last\n");
}

// Numbers that do not fit an int are refused, not cut down to a slot that
// exists: 4294967296 must not read or write slot 0.
TEST_F(NetVarTool, IndexAndCountBeyondAnIntAreUsageErrors) {
  ASSERT_EQ(assignNetInt("wide", 0, 1, 5), 0);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"get-int", "wide", "4294967296"},
           {"set-int", "wide", "4294967296", "7"},
           {"set-int", "wide", "0", "7", "4294967297"},
           {"get-string", "wide", "4294967296"}}) {
    Outcome r = run(args);
    EXPECT_EQ(r.code, 2) << args[0] << " " << args[2];
    EXPECT_EQ(r.out, "");
  }
  int32_t value = 0;
  ASSERT_EQ(readNetInt("wide", 0, 1, &value), 0);
  EXPECT_EQ(value, 5);
}

}  // namespace
