// The action thread resets, re-opens and rewires the packet state while the
// board's interrupt thread delivers packets as fast as it can. Run it in the
// ThreadSanitizer build (TORVA_TSAN) to see the two threads share cleanly.
#include <thread>

#include "board_control.h"
#include "readout_fixture.h"
#include "torva/m62_simulator.h"
#include "torva/testing.h"

namespace {

using namespace torva::dsp;
using namespace torva::dsp::testing;
using namespace std::chrono_literals;

TEST(Concurrency, ActionsResetStateWhileInterruptsFire) {
  torva::m62::restart();
  LocalVars local;
  std::strcpy(local.vars.tsServer, "tapehost");
  *local.vars.txEnable = 1;
  *local.vars.histEnable = 1;
  RecordingLink link;
  PacketProcessor processor(local.vars, link);
  BoardControl board(local.vars, processor);
  torva::testing::TempDir dir;
  torva::testing::writeFile(dir.file("free.m62"),
                            "packet-size 64\ninterval 0\nrepeat 0\n"
                            "packet adc=0 seq=0 a=1,2,3 b=4,5,6\n"
                            "packet adc=0 seq=1 a=7,8,9\n"
                            "packet adc=1 seq=2 b=10,11\n"
                            "packet adc=1 seq=3 signature=none\n");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(board.open(dir.file("free.m62")));
  std::vector<std::int32_t> spectrum1(64), spectrum3(64);
  TraceTable table{};
  table[0] = {spectrum1.data(), 64};
  table[2] = {spectrum3.data(), 64};
  processor.installSpectra(table);

  board.command(kGoCommand);
  torva::testing::waitUntil([&] { return load(local.vars.dspInterrupts) >= 50; }, 10s, 1ms);
  for (int round = 0; round < 300; ++round) {
    processor.startRun();
    if (round % 3 == 0) processor.installSpectra(processor.takeSpectra());
    if (round % 100 == 77) {  // initialise again in the middle of a run
      EXPECT_TRUE(board.open(dir.file("free.m62")));
      board.command(kGoCommand);
    }
    if (round % 50 == 49) {
      board.command(kStopCommand);
      processor.finishRun();
      board.command(kGoCommand);
    }
    std::this_thread::sleep_for(300us);
  }
  board.command(kStopCommand);
  processor.finishRun();
  board.stopInterrupts();
  ::testing::internal::GetCapturedStdout();

  EXPECT_GT(load(local.vars.dspInterrupts), 50);
  auto sent = link.sent();
  EXPECT_FALSE(sent.empty());
  for (std::size_t k = 0; k < sent.size(); ++k) EXPECT_EQ(malformation(sent[k]), "") << "buffer " << k;
  torva::m62::restart();
}

}  // namespace
