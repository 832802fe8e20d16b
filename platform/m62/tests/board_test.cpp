/*
 * Drives the simulated board through the M62_ calls a host program would use and checks what comes
 * back through the mailbox, the busmaster buffers and the interrupt callback. The fixture restarts
 * the board around each test, because board 0 and the recorded deliveries are shared by the whole
 * process. load() takes the board to a started program, sendStartWords() makes it serve commands,
 * and startWithInterrupts() adds the callback; a go, 0x100, then sets packets flowing. Deliveries
 * may arrive on another thread, so they are read through delivered().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "torva/m62.h"
#include "torva/m62_simulator.h"
#include "torva/testing.h"

namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::uint32_t>;
using torva::m62::Fault;

// What the host callback saw of each packet.
struct Delivery {
  int argument;
  std::thread::id thread;
  int index;
  // A copy, since the board writes over the buffer once it has gone round the area.
  Words words;
};

std::mutex deliveriesMutex;
std::vector<Delivery> deliveries;
std::atomic<int> callbackPause{0};  // milliseconds each callback lingers
std::atomic<int> callbacksStarted{0};

void recordPacket(int argument) {
  // Counted before the pause and recorded after it, so a test can tell a callback that has begun
  // from one that has finished.
  ++callbacksStarted;
  const M62CardInfo* info = M62_cardinfo(0);
  int index = M62_mailbox_interrupt_ack(0);
  const auto* area = static_cast<const std::uint32_t*>(info->busmasterHost);
  // The index counts packets, not words; 4 is the packet size of the scripts played with this
  // callback.
  Words words(area + index * 4, area + index * 4 + 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(callbackPause.load()));
  std::lock_guard lock(deliveriesMutex);
  deliveries.push_back({argument, std::this_thread::get_id(), index, words});
}

std::vector<Delivery> delivered() {
  std::lock_guard lock(deliveriesMutex);
  return deliveries;
}

class Board : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the clearing below, which takes no lock and so needs the board to be silent.
    torva::m62::restart();
    deliveries.clear();
    callbackPause = 0;
    callbacksStarted = 0;
  }
  void TearDown() override { torva::m62::restart(); }

  std::string program(const std::string& text) {
    std::string path = dir.file("program.m62");
    torva::testing::writeFile(path, text);
    return path;
  }

  // Reads until the mailbox is empty, so the next reply is not mixed with older words; an empty
  // result means the board posted nothing.
  Words posted() {
    Words words;
    std::uint32_t w = 0;
    while (M62_read_mb_terminate(0, 0, &w, 0)) words.push_back(w);
    return words;
  }

  // The start-up sequence a readout goes through, up to the words the
  // started program posts.
  Words load(const std::string& script) {
    // M62_open and M62_start_talker report success with a nonzero value, the other calls here with
    // 0.
    EXPECT_NE(M62_open(0), 0);
    EXPECT_EQ(M62_reset(0), 0);
    EXPECT_EQ(M62_clear_mailboxes(0), 0);
    EXPECT_EQ(M62_run(0), 0);
    EXPECT_NE(M62_start_talker(0), 0);
    EXPECT_EQ(M62_iicoffld(program(script).c_str(), 0, 0), 0);
    EXPECT_EQ(M62_start_app(0), 0);
    return posted();
  }

  void sendStartWords() {
    const M62CardInfo* info = M62_cardinfo(0);
    M62_write_mailbox(0, 0, info->busmasterAddress);
    M62_write_mailbox(0, 0, info->sharedMemoryAddress);
    M62_write_mailbox(0, 0, 0xABC);
  }

  void startWithInterrupts(const std::string& script, int argument = 7) {
    load(script);
    sendStartWords();
    M62_host_interrupt_install(0, recordPacket, argument);
    M62_host_interrupt_enable(0);
  }

  Words state() {
    M62_mailbox_interrupt(0, 0x103);
    return posted();
  }

  torva::testing::TempDir dir;
};

// With no repeat line the script plays once, 2 packets for each go.
const char* kTwoPackets =
    "packet-size 4\ninterval 0\n"
    "packet adc=1 seq=0 a=10,11 b=20,21\n"
    "packet adc=1 seq=1 a=12,13 b=22,23\n";

TEST_F(Board, StartedProgramPostsSyncAndPacketSizeThenServesCommands) {
  EXPECT_EQ(M62_cardinfo(0), nullptr);
  EXPECT_EQ(load(kTwoPackets), (Words{0xA5A5, 4}));
  const M62CardInfo* info = M62_cardinfo(0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->busmasterSize, 64u * 1024);
  EXPECT_NE(info->busmasterHost, nullptr);

  // Commands wait for the three start words.
  EXPECT_EQ(state(), Words{});
  sendStartWords();
  // Not going, no runs, one command: the query counts itself, while the one sent before the start
  // words was not counted.
  EXPECT_EQ(state(), (Words{0, 0, 1}));

  M62_mailbox_interrupt(0, 0x104);
  for (std::uint32_t p = 1; p <= 8; ++p) M62_write_mailbox(0, 0, p * 100);
  M62_mailbox_interrupt(0, 0x105);
  EXPECT_EQ(posted(), (Words{100, 200, 300, 400, 500, 600, 700, 800}));
  M62_mailbox_interrupt(0, 0x102);
  M62_mailbox_interrupt(0, 0x100);
  // Six commands so far: 0x103, 0x104, 0x105, 0x102, 0x100 and this 0x103; the parameter words do
  // not count. Going reads 1 although no callback is installed to take a packet.
  EXPECT_EQ(state(), (Words{1, 1, 6}));
  M62_mailbox_interrupt(0, 0x101);
  EXPECT_EQ(state(), (Words{0, 1, 8}));
}

TEST_F(Board, BadStartWordsHaltTheProgram) {
  load(kTwoPackets);
  testing::internal::CaptureStderr();
  // Only the mark is right here, and the board judges the words once the third has come.
  M62_write_mailbox(0, 0, 0);
  M62_write_mailbox(0, 0, 0);
  M62_write_mailbox(0, 0, 0xABC);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("bad start words"), std::string::npos);
  EXPECT_EQ(state(), Words{});
}

TEST_F(Board, ProgramThatCannotBeLoadedIsRefused) {
  M62_open(0);
  M62_run(0);
  testing::internal::CaptureStderr();
  EXPECT_NE(M62_iicoffld(dir.file("absent").c_str(), 0, 0), 0);
  EXPECT_NE(M62_iicoffld(program("packet-size 4\nburst\n").c_str(), 0, 0), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot be read"), std::string::npos) << err;
  EXPECT_NE(err.find("line 2: unknown statement 'burst'"), std::string::npos) << err;
  EXPECT_EQ(M62_start_app(0), -1);
  EXPECT_EQ(posted(), Words{});
}

TEST_F(Board, OnlyBoardZeroExists) {
  std::uint32_t word = 0;
  EXPECT_EQ(M62_open(1), 0);
  EXPECT_EQ(M62_cardinfo(1), nullptr);
  EXPECT_EQ(M62_reset(1), -1);
  EXPECT_EQ(M62_read_mb_terminate(1, 0, &word, 0), 0);
  EXPECT_EQ(M62_mailbox_interrupt(1, 0x100), -1);
}

TEST_F(Board, StepModeDeliversScriptedPacketsOnTheCallersThread) {
  torva::m62::setStepMode(true);
  startWithInterrupts("packet-size 4\nrepeat 2\n"
                      "packet adc=1 seq=0 a=10,11 b=20,21\n"
                      "raw 1 2 3 4\n",
                      9);
  EXPECT_FALSE(torva::m62::step()) << "nothing before go";
  M62_mailbox_interrupt(0, 0x100);
  int steps = 0;
  while (torva::m62::step()) ++steps;
  EXPECT_EQ(steps, 4);
  auto got = delivered();
  ASSERT_EQ(got.size(), 4u);
  // b lies above a in each data word: 20 and 10 make 0x0014000A.
  Words first{0x5FF00001, 0, 0x0014000A, 0x0015000B};
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].argument, 9);
    EXPECT_EQ(got[k].thread, std::this_thread::get_id());
    EXPECT_EQ(got[k].index, static_cast<int>(k)) << "buffers are filled in turn";
    EXPECT_EQ(got[k].words, k % 2 ? (Words{1, 2, 3, 4}) : first);
  }
  // Each go plays the script again.
  M62_mailbox_interrupt(0, 0x100);
  EXPECT_TRUE(torva::m62::step());
  EXPECT_EQ(delivered().back().words, first);
}

TEST_F(Board, StepModeHoldsBackWhileInterruptsAreOff) {
  torva::m62::setStepMode(true);
  load(kTwoPackets);
  sendStartWords();
  M62_mailbox_interrupt(0, 0x100);
  M62_host_interrupt_install(0, recordPacket, 0);
  EXPECT_FALSE(torva::m62::step()) << "not enabled";
  M62_host_interrupt_enable(0);
  EXPECT_TRUE(torva::m62::step());
  M62_host_interrupt_disable(0);
  // One of the 2 packets is still unplayed, so only the disabling can hold it back.
  EXPECT_FALSE(torva::m62::step());
}

TEST_F(Board, FreeRunningBoardInterruptsFromItsOwnThreadUntilStopped) {
  startWithInterrupts("packet-size 4\ninterval 0\nrepeat 0\npacket adc=0 seq=0\n");
  M62_mailbox_interrupt(0, 0x100);
  torva::testing::waitUntil([&] { return delivered().size() >= 100; }, 10s, 1ms);
  M62_mailbox_interrupt(0, 0x101);
  auto afterStop = delivered();
  ASSERT_GE(afterStop.size(), 100u);
  EXPECT_NE(afterStop[0].thread, std::this_thread::get_id());
  // Time for a board that went on playing to show itself.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(delivered().size(), afterStop.size()) << "no packet after the stop returned";
}

TEST_F(Board, DisablingWaitsForTheCallbackToReturn) {
  callbackPause = 200;
  startWithInterrupts("packet-size 4\ninterval 0\npacket adc=0 seq=0\n");
  M62_mailbox_interrupt(0, 0x100);
  ASSERT_TRUE(torva::testing::waitUntil([] { return callbacksStarted > 0; }, 10s, 1ms));
  // The callback has begun and sleeps 200 ms before it records its packet, so the record checked
  // next is there only if this call waited.
  M62_host_interrupt_disable(0);
  EXPECT_EQ(delivered().size(), 1u) << "disable returned while the callback still ran";
}

struct FaultCase {
  Fault fault;
  bool opens;
  bool talks;
  Words afterStart;
  // Empty when the board does not answer or is never asked.
  Words stateReply;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << "fault " << static_cast<int>(c.fault); }

class BoardFault : public Board, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(BoardFault, ShowsWhereTheBoardFails) {
  const FaultCase& c = GetParam();
  torva::m62::injectFault(c.fault);
  EXPECT_EQ(M62_open(0) != 0, c.opens);
  if (!c.opens) return;
  M62_run(0);
  EXPECT_EQ(M62_start_talker(0) != 0, c.talks);
  if (!c.talks) {
    EXPECT_NE(M62_iicoffld(program(kTwoPackets).c_str(), 0, 0), 0);
    return;
  }
  EXPECT_EQ(M62_iicoffld(program(kTwoPackets).c_str(), 0, 0), 0);
  M62_start_app(0);
  EXPECT_EQ(posted(), c.afterStart);
  // Sent whatever was posted, as the program takes the start words even when its sync word is
  // missing or wrong.
  sendStartWords();
  EXPECT_EQ(state(), c.stateReply);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BoardFault,
    ::testing::Values(FaultCase{Fault::openFails, false, false, {}, {}},
                      FaultCase{Fault::noTalker, true, false, {}, {}},
                      FaultCase{Fault::noSync, true, true, {}, {0, 0, 1}},
                      FaultCase{Fault::wrongSync, true, true, {0x5A5A, 4}, {0, 0, 1}},
                      FaultCase{Fault::silentMailbox, true, true, {0xA5A5}, {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(Board, BadBufferIndexPointsPastTheBusmasterArea) {
  load(kTwoPackets);
  torva::m62::injectFault(Fault::badBufferIndex);
  const M62CardInfo* info = M62_cardinfo(0);
  // 65536 bytes hold 16384 words, or 4096 packets of 4, so the valid indices end at 4095 and 4096
  // is the first one outside.
  EXPECT_EQ(M62_mailbox_interrupt_ack(0), static_cast<int>(info->busmasterSize / 4 / 4));
  torva::m62::clearFaults();
  EXPECT_EQ(M62_mailbox_interrupt_ack(0), 0);
}

}  // namespace
