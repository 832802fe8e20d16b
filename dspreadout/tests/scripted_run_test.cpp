// Runs on the simulated board in step mode: scripted packets in, event
// buffers out through a recording stand-in of the transfer library.
#include "board_control.h"
#include "readout_fixture.h"
#include "torva/m62_simulator.h"
#include "torva/testing.h"

namespace {

using namespace torva::dsp;
using namespace torva::dsp::testing;
using Bytes = std::vector<std::uint8_t>;

// SetUp and TearDown both restart the simulator because its state lives outside the fixture, so
// neither a script nor an injected fault carries over from one test to the next. Step mode leaves
// delivery to the test's own step() calls, which is why the counters can be compared exactly.
class ScriptedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    torva::m62::restart();
    torva::m62::setStepMode(true);
    std::strcpy(local.vars.tsServer, "tapehost");
    *local.vars.txEnable = 1;
  }
  void TearDown() override { torva::m62::restart(); }

  bool open(const std::string& script) {
    std::string program = dir.file("program.m62");
    torva::testing::writeFile(program, script);
    ::testing::internal::CaptureStdout();
    bool opened = board.open(program);
    openOutput = ::testing::internal::GetCapturedStdout();
    return opened;
  }

  // Loads the script, starts a run and plays every packet of it.
  void play(const std::string& script) {
    // A failed ASSERT returns from play() only, and the calling test carries on with its next
    // statement.
    ASSERT_TRUE(open(script)) << openOutput;
    processor.startRun();
    board.command(kGoCommand);
    while (torva::m62::step()) {
    }
  }

  LocalVars local;
  RecordingLink link;
  PacketProcessor processor{local.vars, link};
  // Declared after the processor it is given, so it is destroyed first and the processor outlives
  // it.
  BoardControl board{local.vars, processor, kQuickMailboxWait};
  torva::testing::TempDir dir;
  std::string openOutput;
};

Bytes swapped(Bytes bytes) {
  // The bound k + 1 keeps the last pair inside the vector: 1,2,3,4 becomes 2,1,4,3, an odd last
  // byte stays where it is, and an empty vector is left alone.
  for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) std::swap(bytes[k], bytes[k + 1]);
  return bytes;
}

// The two adc=0 packets form one event and the adc=2 packet opens the second. With its two leading
// words the first event takes 34 words, hence the 68 bytes in its second word; the other takes 18
// words, hence 36. The samples 98 and 99 lie behind the six that are used.
const char* kTwoEvents =
    "packet-size 10\n"
    "packet adc=0 seq=0 a=1,2,3,4,5,6,98,99 b=11,12,13,14,15,16\n"
    "packet adc=0 seq=1 a=21,22,23,24,25,26 b=-1,-2,-3,-4,-5,-6\n"
    "packet adc=2 seq=0 a=31,32,33,34,35,36 b=41,42,43,44,45,46\n";

// Each packet of ten words adds two groups of six samples: the two words
// behind them belong to no group.
const Words kTwoEventsWords{
    0xFFFF, 68,
    0x8006, 0x101, 1, 2, 3, 4, 5, 6,
    0x8006, 0x102, 11, 12, 13, 14, 15, 16,
    0x8006, 0x101, 21, 22, 23, 24, 25, 26,
    0x8006, 0x102, 0xFFFF, 0xFFFE, 0xFFFD, 0xFFFC, 0xFFFB, 0xFFFA,
    0xFFFF, 36,
    0x8006, 0x105, 31, 32, 33, 34, 35, 36,
    0x8006, 0x106, 41, 42, 43, 44, 45, 46,
    0xFFFF, 0x0000};

// A full buffer is 16360 bytes, or 8180 words, and words must not hold more than that. The 54
// words of kTwoEventsWords cover 108 bytes and leave 16252 bytes of 0x5E.
Bytes filled(const Words& words) {
  Bytes bytes(16360, 0x5E);
  std::memcpy(bytes.data(), words.data(), words.size() * 2);
  return bytes;
}

TEST_F(ScriptedRun, EventsArePackedWithGroupsEndMarkAndFill) {
  play(kTwoEvents);
  EXPECT_TRUE(link.sent().empty()) << "a buffer that is not full waits for more events";
  processor.finishRun();
  ASSERT_EQ(link.sent().size(), 1u);
  EXPECT_EQ(link.sent()[0], filled(kTwoEventsWords));
  EXPECT_EQ(*local.vars.txBuffers, 1);
  // The total counts the 108 bytes of events and end mark, not the fill that goes out with them.
  EXPECT_EQ(*local.vars.txTotal, static_cast<std::int32_t>(kTwoEventsWords.size() * 2));
  EXPECT_EQ(*local.vars.events, 2);
  EXPECT_EQ(*local.vars.nbuffers, 3);
}

TEST_F(ScriptedRun, SwapOptionSwapsTheBytesOfEveryWord) {
  processor.setSwapOption(1);
  play(kTwoEvents);
  processor.finishRun();
  ASSERT_EQ(link.sent().size(), 1u);
  // Swapping the whole buffer is a fair comparison, since a fill word has the same byte twice and
  // looks alike either way.
  EXPECT_EQ(link.sent()[0], swapped(filled(kTwoEventsWords)));
}

TEST_F(ScriptedRun, EventThatNoLongerFitsStartsTheNextBuffer) {
  // Events of 4090 words: two of them and an end mark pass 8180 words.
  ScriptedEvents run = scriptedEvents(1024, 3, 2);
  play(run.script);
  // An event is complete only when the next one begins. The third event therefore closes the
  // second, which finds no room behind the first, so the first buffer goes out. The third is still
  // open here, and finishRun() brings out the last two buffers.
  ASSERT_EQ(link.sent().size(), 1u) << "the third event pushed the second out of the first buffer";
  EXPECT_EQ(link.sent()[0], eventBuffer({run.events[0]}));
  processor.finishRun();
  ASSERT_EQ(link.sent().size(), 3u);
  EXPECT_EQ(link.sent()[1], eventBuffer({run.events[1]}));
  EXPECT_EQ(link.sent()[2], eventBuffer({run.events[2]}));
  EXPECT_EQ(*local.vars.txBuffers, 3);
  EXPECT_EQ(*local.vars.txTotal, 3 * (4090 + 2) * 2);
}

TEST_F(ScriptedRun, LargestEventFillsABufferWithoutFill) {
  ScriptedEvents run = scriptedEvents(1024, 1, 4);
  // 8178 words and the two of the end mark make exactly 8180, so no byte of fill remains.
  ASSERT_EQ(run.events[0].size(), 8178u);
  play(run.script);
  processor.finishRun();
  ASSERT_EQ(link.sent().size(), 1u);
  EXPECT_EQ(link.sent()[0], eventBuffer(run.events));
  EXPECT_EQ(malformation(link.sent()[0]), "");
}

TEST_F(ScriptedRun, PacketThatWouldOverfillTheEventIsLeftOut) {
  ScriptedEvents run = scriptedEvents(821, 1, 5);
  ScriptedEvents firstFour = scriptedEvents(821, 1, 4);
  play(run.script);
  processor.finishRun();
  EXPECT_EQ(*local.vars.err[kEventTooLarge], 1);
  ASSERT_EQ(link.sent().size(), 1u);
  // The fifth packet is dropped whole, and the event is still sent with the four before it.
  EXPECT_EQ(link.sent()[0], eventBuffer(firstFour.events));
}

TEST_F(ScriptedRun, BadBufferIndexFromTheBoardIsCounted) {
  torva::m62::injectFault(torva::m62::Fault::badBufferIndex);
  play(kTwoEvents);
  // Each of the three packets raises its interrupt and is counted as an error, but none gets as
  // far as nbuffers.
  EXPECT_EQ(*local.vars.err[kBadBufferIndex], 3);
  EXPECT_EQ(*local.vars.dspInterrupts, 3);
  EXPECT_EQ(*local.vars.nbuffers, 0);
}

TEST_F(ScriptedRun, OpeningReportsTheBoardsAreas) {
  ASSERT_TRUE(open(kTwoEvents));
  // The lines are searched for as one piece, so their order counts and nothing may come between
  // them; other output may stand before or after. The 10 words come from the script's packet-size
  // line.
  EXPECT_NE(openOutput.find("Access setup to Device Driver for target 0.\n"
                            "Downloaded DSP program file from " + dir.file("program.m62") + ".\n"
                            "Target now running\n"
                            "Target is using transfer packet size of 10 words.\n"
                            "Interrupts enabled\n"
                            "Busmaster area:  address 0x8000000  size  65536 bytes\n"
                            "Shared memory area:  address 0xc0000000  size  131072 bytes\n"
                            "Target now ready\n"),
            std::string::npos)
      << openOutput;
  EXPECT_TRUE(board.opened());
}

// This test builds its own objects because the board control has to go while the processor is
// still there to be checked, which the fixture's members cannot do.
TEST(BoardControlLifetime, NoPacketReachesTheProcessorOnceTheBoardControlIsGone) {
  torva::m62::restart();
  torva::m62::setStepMode(true);
  torva::testing::TempDir dir;
  torva::testing::writeFile(dir.file("program.m62"), kTwoEvents);
  LocalVars local;
  RecordingLink link;
  PacketProcessor processor{local.vars, link};
  {
    BoardControl board{local.vars, processor};
    ::testing::internal::CaptureStdout();
    const bool opened = board.open(dir.file("program.m62"));
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(opened);
    board.command(kGoCommand);
    // One packet of the script's three is played here. Two are left, so the false from step()
    // below cannot come from a script that has run out.
    EXPECT_TRUE(torva::m62::step());
  }
  EXPECT_FALSE(torva::m62::step()) << "the board still interrupts";
  EXPECT_EQ(*local.vars.dspInterrupts, 1);
  torva::m62::restart();
}

struct OpenFailure {
  const char* name;
  std::optional<torva::m62::Fault> fault;
  const char* script;  // null: no program file
  const char* reason;
};

// The test library finds this function by its name and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }

class FailedOpen : public ScriptedRun, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(FailedOpen, LeavesTheReasonInErrMsg) {
  const OpenFailure& c = GetParam();
  // The fault has to be set here, after SetUp, whose restart comes first.
  if (c.fault) torva::m62::injectFault(*c.fault);
  // Text left from before shows whether a failed opening really replaces the message.
  std::strcpy(local.vars.errMsg, "earlier text");
  if (c.script) {
    ::testing::internal::CaptureStderr();
    // open() captures stdout itself, and the library allows one capture of a stream at a time, so
    // this branch captures stderr only.
    EXPECT_FALSE(open(c.script));
    ::testing::internal::GetCapturedStderr();
  } else {
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(board.open(dir.file("absent.m62")));
    openOutput = ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
  }
  std::string reason = c.reason;
  if (reason.find("%s") != std::string::npos) reason.replace(reason.find("%s"), 2, dir.file("absent.m62"));
  // errMsg keeps the first 63 characters, while the printed text is complete. In the program file
  // case 36 characters precede the path, so at most 27 of the path remain.
  EXPECT_EQ(std::string(local.vars.errMsg), reason.substr(0, 63));
  EXPECT_NE(openOutput.find(reason), std::string::npos) << openOutput;
  EXPECT_FALSE(board.opened());
}

// Cases are named by index because test names may not contain the spaces of OpenFailure's names.
// The sizes 1025 and 3 lie just outside the accepted range at either end.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailedOpen,
    ::testing::Values(
        OpenFailure{"open fails", torva::m62::Fault::openFails, kTwoEvents,
                    "Unable to open Device Driver for target 0."},
        OpenFailure{"no talker", torva::m62::Fault::noTalker, kTwoEvents, "Target 0 not responding"},
        OpenFailure{"no program file", std::nullopt, nullptr, "COFF load failed for target 0 using %s."},
        OpenFailure{"wrong sync", torva::m62::Fault::wrongSync, kTwoEvents,
                    "Timeout waiting for Initial Sync signal for target 0."},
        OpenFailure{"no sync", torva::m62::Fault::noSync, kTwoEvents,
                    "Timeout waiting for Initial Sync signal for target 0."},
        OpenFailure{"silent after sync", torva::m62::Fault::silentMailbox, kTwoEvents,
                    "Timeout in cond_read_mailbox waiting for target 0."},
        OpenFailure{"packet size too large", std::nullopt, "packet-size 1025\n",
                    "Target 0 packet size 1025 words is outside 4-1024."},
        OpenFailure{"packet size too small", std::nullopt, "packet-size 3\n",
                    "Target 0 packet size 3 words is outside 4-1024."}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
