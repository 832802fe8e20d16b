// dspreadout as the operators run it: driven through its NetVars and event
// by the netvar tool, filling spectra that the spectrum server's client reads
// back, and sending event buffers that the recorder writes to a disc file.
#include <csignal>

#include "readout_fixture.h"
#include "recorder.h"
#include "sasclient.h"
#include "shmlib.h"

namespace {

using namespace std::chrono_literals;
using torva::testing::binPath;
using torva::testing::ChildProcess;
using namespace torva::dsp::testing;

int32_t netInt(const char* name) {
  int32_t value = 0;
  readNetInt(name, 0, 1, &value);
  return value;
}

bool awaitNetInt(const char* name, int32_t value) {
  return torva::testing::waitUntil([&] { return netInt(name) == value; });
}

class ReadoutRun : public tape::testing::Recorder {
 protected:
  void TearDown() override {
    readout.stop();
    specserver.stop();
  }

  void startSpectrumServer() {
    specserver.start(binPath("specserver"), {"-p" + std::to_string(sasPort)}, {{"TORVABASE", sasBase.path()}});
    ASSERT_TRUE(specserver.waitForOutput("Spectrum Access Server Installed")) << specserver.err();
    spectra = std::make_unique<sas::Client>(sasPort);
    ASSERT_EQ(spectra->authorise("e2e", sas::kWrite), 0);
  }

  void startReadout(const std::string& script) {
    torva::testing::writeFile(program.file("run.m62"), script);
    ASSERT_EQ(assignNetString("CM62_DSPProgramFile", 0, 1, program.file("run.m62").c_str()), 0);
    readout.start(binPath("dspreadout"), {});
    ASSERT_TRUE(readout.waitForOutput("cM62 now all ready to start")) << readout.out() << readout.err();
  }

  // What an operator types: the action number, then the event.
  void action(int number) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"set-int", "CM62_Action", "0", std::to_string(number)},
          std::vector<std::string>{"set-event", "cM62SigUsr1"}}) {
      ChildProcess tool;
      tool.start(binPath("netvar"), args);
      ASSERT_EQ(tool.wait(), 0) << tool.err();
    }
    // The readout clears the number once the action is done.
    if (number != 255) {
      ASSERT_TRUE(awaitNetInt("CM62_Action", 0)) << "action " << number << "\n" << readout.out();
    }
  }

  std::vector<int32_t> counts(const std::string& name, uint32_t channels) {
    std::vector<uint8_t> bytes;
    uint32_t status = 0;
    EXPECT_EQ(spectra->read(name, 1, 0, channels, sas::Window{{0}, {channels}}, sas::kS32, bytes, status), 0);
    std::vector<int32_t> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
  }

  torva::testing::Broker broker;
  torva::testing::TempDir sasBase, program;
  int sasPort = torva::testing::freeUdpPort();
  ChildProcess specserver, readout;
  std::unique_ptr<sas::Client> spectra;
};

TEST_F(ReadoutRun, SpectraFillAndBuffersAreRecordedByteForByte) {
  start("file disk1\n", "tape_block_size 16\n");
  openFiles({1}, "M62RUN", "EVENTS");
  ASSERT_EQ(client->associate(cap, 1, {{1}}), 0);
  ASSERT_EQ(client->setState(cap, 2), 0);
  startSpectrumServer();
  ASSERT_EQ(spectra->create("cM62.adc1", {0}, {16}, 0, sas::kS32), 0);
  ASSERT_EQ(spectra->create("cM62.adc2", {0}, {8}, 0, sas::kS32), 0);
  uint32_t status = 0;
  ASSERT_EQ(spectra->write("cM62.adc1", 1, 0, sas::Window{{0}, {16}}, sas::kS32 | sas::kHostOrder,
                           std::vector<uint8_t>(64, 0x11), status),
            0);

  // Three events of two packets: events of 4090 words, one to a buffer.
  ScriptedEvents run = scriptedEvents(1024, 3, 2, 0, "interval 0\n");
  assignNetString("TS_Server", 0, 1, ("127.0.0.1:" + std::to_string(tcpPort())).c_str());
  assignNetInt("CM62_Txenable", 0, 1, 1);
  assignNetInt("CM62_Histenable", 0, 1, 1);
  startReadout(run.script);
  EXPECT_NE(readout.out().find("cM62 Data Acquisition using tape server 127.0.0.1:"), std::string::npos);

  action(3);
  EXPECT_EQ(netInt("CM62_State"), 0) << readout.out();
  action(5);
  EXPECT_TRUE(readout.waitForOutput("cM62 2 spectra setup and zeroed"));
  EXPECT_EQ(counts("cM62.adc1", 16), std::vector<int32_t>(16, 0));
  action(2);
  EXPECT_EQ(netInt("CM62_State"), 1);
  ASSERT_TRUE(awaitNetInt("CM62_nbuffers", 6)) << readout.out();
  EXPECT_EQ(netInt("CM62_Tx_nbuffers"), 1) << "the second event waits in a buffer, the third in the event";

  // The last packet's samples: event 2, packet 1; B as signed 16-bit.
  std::vector<int32_t> a, b;
  for (int k = 0; k < 16; ++k) a.push_back(2 * 10000 + 1000 + k);
  for (int k = 0; k < 8; ++k) b.push_back(static_cast<int16_t>(50000 + k));
  EXPECT_EQ(counts("cM62.adc1", 16), a);
  EXPECT_EQ(counts("cM62.adc2", 8), b);

  action(1);
  EXPECT_EQ(netInt("CM62_State"), 0);
  ASSERT_TRUE(awaitNetInt("CM62_Tx_nbuffers", 3));
  EXPECT_EQ(netInt("CM62_Tx_totalcount"), 3 * (4090 + 2) * 2) << "bytes before the fill";
  awaitStreamBlocks(1, 3);
  ASSERT_EQ(client->setState(cap, 1), 0);
  ASSERT_EQ(client->closeFile(cap, 1), 0);
  awaitState(1, 3);

  auto records = tape::testing::records(recorded("M62RUN1/EVENTS"), 16384);
  ASSERT_EQ(records.size(), 3u);
  for (std::size_t k = 0; k < records.size(); ++k) {
    EXPECT_EQ(records[k].sequence, k);
    EXPECT_EQ(records[k].stream, 1);
    EXPECT_TRUE(records[k].fill.empty()) << "16360 bytes and the header make the block";
    auto expected = eventBuffer({run.events[k]});
    EXPECT_EQ(records[k].data, std::string(expected.begin(), expected.end())) << "buffer " << k;
  }

  action(255);
  EXPECT_EQ(readout.wait(), 0);
}

TEST_F(ReadoutRun, ExitWhilePacketsPourInEndsCleanly) {
  assignNetString("TS_Server", 0, 1, "");
  startReadout("packet-size 64\ninterval 0\nrepeat 0\npacket adc=0 seq=0\npacket adc=0 seq=1\n");
  EXPECT_NE(readout.out().find("cM62 Data Acquisition without tape server"), std::string::npos);
  action(3);
  action(2);
  torva::testing::waitUntil([] { return netInt("CM62_nbuffers") >= 1000; }, 10s, 1ms);
  action(255);
  EXPECT_EQ(readout.wait(), 0) << readout.err();
  EXPECT_EQ(netInt("CM62_Action"), 0);
}

// After a failed initialise the operator is told that go cannot go, and the
// state does not claim a run; once the board is initialised, go goes.
TEST_F(ReadoutRun, GoAfterAFailedInitialiseSaysItCannotGo) {
  assignNetString("TS_Server", 0, 1, "");
  startReadout("packet-size 64\npacket adc=0 seq=0\n");
  const std::string script = program.file("run.m62");
  ASSERT_EQ(assignNetString("CM62_DSPProgramFile", 0, 1, program.file("missing.m62").c_str()), 0);
  action(3);
  action(2);
  EXPECT_NE(readout.out().find("CM62 initialise failed\nCM62 cannot go: no board is open (initialise it first, "
                               "action 3)\n"),
            std::string::npos)
      << readout.out();
  EXPECT_EQ(readout.out().find("CM62 now going"), std::string::npos) << readout.out();
  EXPECT_EQ(netInt("CM62_State"), -1);

  ASSERT_EQ(assignNetString("CM62_DSPProgramFile", 0, 1, script.c_str()), 0);
  action(3);
  action(2);
  EXPECT_NE(readout.out().find("CM62 now going\n"), std::string::npos) << readout.out();
  EXPECT_EQ(netInt("CM62_State"), 1);
  action(255);
  EXPECT_EQ(readout.wait(), 0);
}

// A second copy would share the board and take some of the operator's
// actions: it stops before it touches a NetVar, and the first one goes on.
TEST_F(ReadoutRun, ASecondReadoutInTheNamespaceIsRefused) {
  assignNetString("TS_Server", 0, 1, "");
  startReadout("packet-size 64\npacket adc=0 seq=0\n");
  action(3);
  ASSERT_EQ(netInt("CM62_State"), 0) << readout.out();

  ChildProcess second;
  second.start(binPath("dspreadout"), {});
  EXPECT_EQ(second.wait(), 1);
  EXPECT_NE(second.out().find("Another dspreadout runs in namespace " + ns.name() + " - exiting.\n"),
            std::string::npos)
      << second.out();
  EXPECT_EQ(netInt("CM62_State"), 0) << "the second copy reset the first one's state";
  action(2);
  EXPECT_EQ(netInt("CM62_State"), 1) << "the first copy no longer takes the actions";
  action(255);
  EXPECT_EQ(readout.wait(), 0);
}

// Ctrl-C or SIGTERM while packets pour in: the run is stopped as the stop
// action stops it, the program ends normally, and once the broker has gone
// too nothing of the namespace is left in shared memory.
class ReadoutSignalled : public ReadoutRun, public ::testing::WithParamInterface<int> {};

TEST_P(ReadoutSignalled, TheRunStopsAndNothingIsLeftBehind) {
  assignNetString("TS_Server", 0, 1, "");
  startReadout("packet-size 64\ninterval 0\nrepeat 0\npacket adc=0 seq=0\npacket adc=0 seq=1\n");
  action(3);
  action(2);
  ASSERT_TRUE(torva::testing::waitUntil([] { return netInt("CM62_nbuffers") >= 100; }, 60s)) << readout.out();
  readout.signal(GetParam());
  EXPECT_EQ(readout.wait(), 0) << readout.out() << readout.err();
  EXPECT_NE(readout.out().find("CM62 now stopped\n"), std::string::npos) << readout.out();
  EXPECT_EQ(netInt("CM62_State"), 0);
  EXPECT_EQ(broker.process().stop(), 0);
  EXPECT_EQ(ns.objects(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(IntAndTerm, ReadoutSignalled, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

}  // namespace
