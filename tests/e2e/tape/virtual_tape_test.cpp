// Blocks sent over the data link land on a virtual tape as labelled files,
// and the image printer reads them back.
#include "recorder.h"
#include "torva/xferlib.h"

namespace tape::testing {
namespace {

using namespace std::chrono_literals;

// Runs tapdump and returns what it printed.
std::string tapdump(const std::vector<std::string>& args) {
  torva::testing::ChildProcess p;
  p.start(torva::testing::binPath("tapdump"), args);
  EXPECT_EQ(p.wait(), 0) << p.err();
  return p.out();
}

class VirtualTapeRecording : public Recorder {
 protected:
  void TearDown() override { transferTxReset(); }
};

TEST_F(VirtualTapeRecording, LabelledFilesOnATapeImage) {
  torva::testing::TempDir tapes;
  torva::testing::writeFile(tapes.file("deck.tap"), "");
  ASSERT_NO_FATAL_FAILURE(
      start("dlt deck.tap\n", "tape_block_size 1\n", {{"TORVA_TAPE_DIR", tapes.path()}}));
  std::string got;
  ASSERT_EQ(client->allocate(cap, 1, "dlt", got), 0);
  awaitState(1, 1);
  ASSERT_EQ(client->initialise(cap, 1, "TAPE01", "TORVA", 2, 0), 0);
  awaitState(1, 1);
  ASSERT_EQ(client->mount(cap, 1, "TAPE01"), 0);
  awaitState(1, 3);
  ASSERT_EQ(client->associate(cap, 1, {{1}}), 0);
  ASSERT_EQ(transferInit(("127.0.0.1:" + std::to_string(tcpPort())).c_str()), 0);
  std::vector<std::string> sent;
  for (const char* file : {"RUN1", "RUN2"}) {
    ASSERT_EQ(client->setState(cap, 1), 0);
    ASSERT_EQ(client->openFile(cap, 1, file, 2, 2), 0);
    awaitState(1, 5);
    ASSERT_EQ(client->setState(cap, 2), 0);
    for (int i = 0; i < 3; ++i) {
      std::string data = std::string(file) + " block " + std::to_string(i);
      ASSERT_EQ(transferTxData(data.data(), 1, static_cast<int>(data.size())), 0);
      sent.push_back(data);
    }
    awaitStreamBlocks(1, static_cast<int>(sent.size()));
    // The drive's block count runs on across files.
    DeviceState st;
    torva::testing::waitUntil(
        [&] { return client->deviceState(cap, 1, st) == 0 && st.blocks >= int(sent.size()); }, 2s, 10ms);
    awaitState(1, 5);
    ASSERT_EQ(client->closeFile(cap, 1), 0);
    awaitState(1, 3);
  }
  ASSERT_EQ(client->dismount(cap, 1), 0);
  awaitState(1, 1);

  std::string listing = tapdump({tapes.file("deck.tap")});
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = listing.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(listing.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 25u) << listing;
  EXPECT_NE(lines[0].find("80 bytes  VOL1TAPE01"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("HDR1"), std::string::npos);
  EXPECT_EQ(lines[2], "        tape mark");
  EXPECT_NE(lines[3].find("HDR1RUN1"), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find("HDR2F0102401024"), std::string::npos) << lines[4];
  EXPECT_NE(lines[6].find("1024 bytes  fnv1a"), std::string::npos) << lines[6];
  EXPECT_NE(lines[10].find("EOF1RUN1"), std::string::npos) << lines[10];
  EXPECT_NE(lines[10].find("000003"), std::string::npos) << lines[10];
  EXPECT_NE(lines[20].find("EOF1RUN2"), std::string::npos) << lines[20];
  EXPECT_NE(lines[20].find("000003"), std::string::npos) << lines[20];
  EXPECT_EQ(lines[23], "        tape mark");
  EXPECT_EQ(lines[24], "        end of data");

  // Record numbers of the six data blocks: after VOL1, HDR1, HDR1, HDR2 and
  // the trailers and headers between the files.
  const int record_numbers[] = {5, 6, 7, 12, 13, 14};
  for (int i = 0; i < 6; ++i) {
    auto block = records(tapdump({"-r", std::to_string(record_numbers[i]), tapes.file("deck.tap")}), 1024);
    ASSERT_EQ(block.size(), 1u);
    EXPECT_EQ(block[0].data, sent[i]);
    EXPECT_EQ(block[0].sequence, static_cast<std::uint32_t>(i));
  }
}

}  // namespace
}  // namespace tape::testing
