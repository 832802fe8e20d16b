// ersctl against ParamServer on a crate with a card that does not answer:
// a register that cannot be read shows as a failure, never as an empty
// value, whether it is read by its name or listed by a pattern.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "param_server_on_crate.h"
#include "torva/testing.h"

namespace {

// Slot 3 answers; every read of the card in slot 6 fails with a bus error.
const char* kCrate = R"(resource vxi0
card 3 manufacturer=0xF5A model=0x110 space=A24 size=64K base=0x300000
card 6 manufacturer=0xF5A model=0x110 space=A24 size=64K base=0x600000
fault read A24 0x600000-0x60FFFF bus
)";

// A register of the silent card, one of the answering card, and one whose
// value is empty: no program loaded yet.
const char* kConfiguration = R"(Ge21.FIFO.NotEmpty kBitField -s6 -o0x10 -w16 -pro -b0 -l1 -fd
Ge21.Gain kBitField -s3 -o0x40 -w16 -prw -fx -i0x5
Ge21.Program kCodeLoad -s3 -o0x100
)";

class FailedReads : public torva::testing::ParamServerOnCrate {
 protected:
  void SetUp() override { startServer(kCrate, kConfiguration); }
};

TEST_F(FailedReads, AReadThatFailsIsShownAsAFailure) {
  struct Case {
    std::string target;
    int code;
    std::string out, err;
  } cases[] = {
      {"Ge21.FIFO.NotEmpty", 1, "", "ersctl: read: status 10\n"},
      {"Ge21.Gain", 0, "Ge21.Gain = \"0x0005\"\n", ""},
      {"Ge21.Program", 0, "Ge21.Program = \"\"\n", ""},
      {"Ge21.Nothing", 1, "", "ersctl: read: status 4\n"},
      {"Ge21.*", 1,
       "Ge21.FIFO.NotEmpty: not read, status 10\n"
       "Ge21.Gain = \"0x0005\"\n"
       "Ge21.Program = \"\"\n",
       "ersctl: read: 1 of 3 registers could not be read\n"},
      {"Ge21.[Gain,Program]", 0, "Ge21.Gain = \"0x0005\"\nGe21.Program = \"\"\n", ""},
      {"Ge22.*", 0, "", ""},
  };
  for (const Case& c : cases) {
    torva::testing::ChildProcess ersctl;
    ersctl.start(torva::testing::binPath("ersctl"), {std::to_string(port_), "crate1", "read", c.target});
    SCOPED_TRACE(c.target);
    EXPECT_EQ(ersctl.wait(std::chrono::minutes(1)), c.code);
    EXPECT_EQ(ersctl.out(), c.out);
    EXPECT_EQ(ersctl.err(), c.err);
  }
}

}  // namespace
