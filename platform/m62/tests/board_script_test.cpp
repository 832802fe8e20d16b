/*
 * Checks the script parser both ways: one text that mixes the statement forms must yield exact
 * packet words, and a table of faulty texts must each be refused with a message that holds the
 * given reason. The parser fills the script and the error through references, so a test looks at
 * the returned bool before it reads them.
 */
#include "board_script.h"

#include <gtest/gtest.h>

namespace {

using torva::m62::BoardScript;
using torva::m62::parseBoardScript;

TEST(BoardScript, BuildsPacketWordsFromEveryForm) {
  BoardScript script;
  std::string error;
  ASSERT_TRUE(parseBoardScript("# a comment line\n"
                               "packet-size 6\r\n"
                               "interval 0\n"
                               "repeat 3   # trailing comment\n"
                               "packet adc=2 seq=1 a=1,-1 b=0x7fff\n"
                               "\tpacket adc=15 seq=0 signature=b1 b=65535\n"
                               "packet adc=0 seq=0 signature=none a=5\n"
                               "raw 0 1 2 3 4 0xFFFFFFFF\n",
                               script, error))
      << error;
  EXPECT_EQ(script.packetSize, 6);
  EXPECT_EQ(script.interval.count(), 0);
  EXPECT_EQ(script.repeat, 3);
  using W = std::vector<std::uint32_t>;
  ASSERT_EQ(script.packets.size(), 4u);
  // Without a signature option the header goes to word 0: seq 1 and adc 2 show in 0x5FF10002.
  // Samples share a word, a low and b high, so a=1 and b=0x7fff make 0x7FFF0001, and a=-1 with no
  // b left makes 0x0000FFFF.
  EXPECT_EQ(script.packets[0], (W{0x5FF10002, 0, 0x7FFF0001, 0x0000FFFF, 0, 0}));
  EXPECT_EQ(script.packets[1], (W{0, 0x5FF0000F, 0xFFFF0000, 0, 0, 0}));
  // signature=none leaves both header words zero, and the samples still begin at word 2.
  EXPECT_EQ(script.packets[2], (W{0, 0, 5, 0, 0, 0}));
  EXPECT_EQ(script.packets[3], (W{0, 1, 2, 3, 4, 0xFFFFFFFF}));
}

struct BadScript {
  const char* text;
  const char* why;
};

void PrintTo(const BadScript& c, std::ostream* os) { *os << c.why; }

class BadBoardScript : public ::testing::TestWithParam<BadScript> {};

TEST_P(BadBoardScript, IsRefusedWithLineAndReason) {
  BoardScript script;
  std::string error;
  EXPECT_FALSE(parseBoardScript(GetParam().text, script, error));
  // Searched for as a part of the message, so a case may leave out the line number.
  EXPECT_NE(error.find(GetParam().why), std::string::npos) << error;
}

// Several cases sit just past a limit: 8193 words against the 8192 that half the busmaster area
// holds, adc 16 against 15, sample -32769 below the signed 16-bit range. Of 4 words, 2 remain
// after the header, so a third a sample has no room.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, BadBoardScript,
    ::testing::Values(
        BadScript{"", "the script gives no packet-size"},
        BadScript{"packet adc=0 seq=0\n", "line 1: packet-size must come before the packets"},
        BadScript{"packet-size 8\npacket-size 8\n", "line 2: the packet size is given twice"},
        BadScript{"packet-size 0\n", "packet size 0 is out of range"},
        BadScript{"packet-size 8193\n", "packet size 8193 is out of range"},
        BadScript{"packet-size ten\n", "bad packet size 'ten'"},
        BadScript{"packet-size 8 words\n", "expected: packet-size <words>"},
        BadScript{"packet-size 8\npacket adc=16 seq=0\n", "line 2: adc 16 is out of range"},
        BadScript{"packet-size 8\npacket adc=1\n", "a packet needs adc= and seq="},
        BadScript{"packet-size 8\npacket adc=1 seq=0 signature=b2\n", "signature must be b0, b1 or none"},
        BadScript{"packet-size 8\npacket adc=1 seq=0 colour=red\n", "unknown packet option 'colour'"},
        BadScript{"packet-size 8\npacket adc=1 seq=0 a=70000\n", "sample 70000 is out of range"},
        BadScript{"packet-size 8\npacket adc=1 seq=0 a=-32769\n", "sample -32769 is out of range"},
        BadScript{"packet-size 4\npacket adc=1 seq=0 a=1,2,3\n", "more samples than the packet's 2 data words"},
        BadScript{"packet-size 1\npacket adc=1 seq=0\n", "packet size of at least 2"},
        BadScript{"packet-size 3\nraw 1 2\n", "a raw packet needs exactly 3 words"},
        BadScript{"packet-size 2\nraw 1 0x100000000\n", "word 0x100000000 is out of range"},
        BadScript{"packet-size 2\nrepeat -1\n", "repeat -1 is out of range"},
        BadScript{"packet-size 2\nburst 4\n", "line 2: unknown statement 'burst'"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
