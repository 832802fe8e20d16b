// Blocks sent over the data link land on a virtual tape as labelled files,
// and the image printer reads them back.
#include <signal.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "recorder.h"
#include "torva/xferlib.h"

namespace tape::testing {
namespace {

using namespace std::chrono_literals;

class VirtualTapeRecording : public Recorder {
 protected:
  void TearDown() override { transferTxReset(); }

  // The recorder with one drive of the type on the image deck.tap, allocated
  // to client 1, stream 1 sent to it.
  void startOnImage(const std::string& type, std::map<std::string, std::string> env = {}) {
    env["TORVA_TAPE_DIR"] = tapes.path();
    ASSERT_NO_FATAL_FAILURE(start(type + " deck.tap\n", "tape_block_size 1\n", env));
    std::string got;
    ASSERT_EQ(client->allocate(cap, 1, type, got), 0);
    awaitState(1, 1);
    ASSERT_EQ(client->associate(cap, 1, {{1}}), 0);
    ASSERT_EQ(transferInit(("127.0.0.1:" + std::to_string(tcpPort())).c_str()), 0);
  }

  // The recorder on the empty image deck.tap, volume TAPE01 labelled and
  // mounted on it.
  void mountNewVolume(const std::string& type, std::map<std::string, std::string> env = {}) {
    torva::testing::writeFile(tapes.file("deck.tap"), "");
    ASSERT_NO_FATAL_FAILURE(startOnImage(type, env));
    ASSERT_EQ(client->initialise(cap, 1, "TAPE01", "TORVA", 2, 0), 0);
    awaitState(1, 1);
    ASSERT_EQ(client->mount(cap, 1, "TAPE01"), 0);
    awaitState(1, 3);
  }

  // Opens RUN1 on a new volume of a scsitape with room for the labels and
  // three 1024-byte records, and sends it blocks of RUN1: the first three are
  // written, a fourth finds the tape full and stops the drive.
  void recordRun1(int blocks, std::vector<std::string>& sent) {
    ASSERT_NO_FATAL_FAILURE(mountNewVolume("scsitape", {{"TORVA_TAPE_CAPACITY", "4000"}}));
    ASSERT_EQ(client->openFile(cap, 1, "RUN1", 2, 2), 0);
    awaitState(1, 5);
    ASSERT_EQ(client->setState(cap, 2), 0);
    for (int i = 0; i < blocks; ++i) {
      std::string data = "RUN1 block " + std::to_string(i);
      EXPECT_EQ(transferTxData(data.data(), 1, static_cast<int>(data.size())), i < 3 ? 0 : 1) << i;
      sent.push_back(data);
    }
    awaitState(1, blocks > 3 ? 16 : 5);
    ASSERT_EQ(client->setState(cap, 1), 0);
  }

  // The image's listing holds the texts, a line each; its records hold the
  // three blocks of RUN1 and an EOF1 that counts them.
  std::vector<std::string> expectImage(const std::vector<std::string>& expected,
                                       const std::vector<std::string>& sent) {
    std::vector<std::string> lines = listing(tapes.file("deck.tap"));
    bool laid_out = lines.size() == expected.size();
    for (std::size_t i = 0; laid_out && i < lines.size(); ++i)
      laid_out = lines[i].find(expected[i]) != std::string::npos;
    EXPECT_TRUE(laid_out) << ::testing::PrintToString(lines);
    if (!laid_out) return lines;
    for (int i = 0; i < 3; ++i) {
      auto block = records(tapdump({"-r", std::to_string(5 + i), tapes.file("deck.tap")}), 1024);
      EXPECT_EQ(block.size(), 1u);
      EXPECT_EQ(block.empty() ? "" : block[0].data, sent[i]);
    }
    std::string eof1 = tapdump({"-r", "8", tapes.file("deck.tap")});
    EXPECT_EQ(eof1.substr(std::min<std::size_t>(54, eof1.size()), 6), "000003") << eof1;
    return lines;
  }

  torva::testing::TempDir tapes;
};

TEST_F(VirtualTapeRecording, LabelledFilesOnATapeImage) {
  ASSERT_NO_FATAL_FAILURE(mountNewVolume("dlt"));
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

  std::vector<std::string> lines = listing(tapes.file("deck.tap"));
  ASSERT_EQ(lines.size(), 25u) << ::testing::PrintToString(lines);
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

// A tape whose RUN1 ends on its three whole blocks, and the tape's end.
const std::vector<std::string> RUN1_ENDED = {
    "VOL1TAPE01", "HDR1", "tape mark", "HDR1RUN1", "HDR2F0102401024", "tape mark",
    "1024 bytes  fnv1a", "1024 bytes  fnv1a", "1024 bytes  fnv1a", "tape mark",
    "EOF1RUN1", "EOF2F0102401024", "tape mark"};
const std::vector<std::string> DATA_END = {"tape mark", "end of data"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(VirtualTapeRecording, ACloseAfterAFailedWriteEndsTheFileOnItsWholeBlocksAndReportsIt) {
  std::vector<std::string> sent;
  ASSERT_NO_FATAL_FAILURE(recordRun1(4, sent));

  ASSERT_EQ(client->closeFile(cap, 1), 0);
  awaitState(1, 16);
  DeviceState st;
  ASSERT_EQ(client->deviceState(cap, 1, st), 0);
  EXPECT_EQ(st.result % 2, 0) << st.result;
  EXPECT_EQ(st.message, "No space left on device");
  std::vector<std::string> lines = expectImage(RUN1_ENDED + DATA_END, sent);

  // Asked again, the close finds the file ended: the tape stays as it is.
  ASSERT_EQ(client->closeFile(cap, 1), 0);
  awaitState(1, 3);
  EXPECT_EQ(listing(tapes.file("deck.tap")), lines);
  ASSERT_EQ(client->dismount(cap, 1), 0);
  awaitState(1, 1);
}

// The tape server frees a drive a second after it asked for the deallocate,
// whatever the drive task did; a task that comes to the request later (here:
// stopped until the drive is being allocated again, its record cleared)
// still ends the file left open, before it takes the allocation.
TEST_F(VirtualTapeRecording, AFileLeftOpenIsEndedWhenItsDriveWasFreedBeforeItsTaskCame) {
  std::vector<std::string> sent;
  ASSERT_NO_FATAL_FAILURE(recordRun1(4, sent));
  pid_t drive = drivePid();
  ASSERT_EQ(::kill(drive, SIGSTOP), 0);
  ASSERT_EQ(client->deallocate(cap, 1), 0);
  constexpr std::int32_t ALLOCATE_REQUEST = 33;
  int allocated = -1;
  std::thread allocation([&] {
    TsClient other(port);
    std::string got;
    allocated = other.allocate(cap, 1, "scsitape", got);
  });
  bool asked = torva::testing::waitUntil([&] { return driveState() == ALLOCATE_REQUEST; }, 60s, 10ms);
  ::kill(drive, SIGCONT);
  allocation.join();
  ASSERT_TRUE(asked) << "the allocation never reached the drive record";
  ASSERT_EQ(allocated, 0);
  awaitState(1, 1);
  expectImage(RUN1_ENDED + DATA_END, sent);
}

// A client that gives the volume up with a file open, without closing it,
// and the tape server's end, leave the file ended on its whole blocks; a
// drive task killed with the file open leaves it without a trailer, and the
// next labelled write ends it first: the next file on the volume follows it
// instead of overwriting its data.
TEST_F(VirtualTapeRecording, AFileLeftOpenIsEndedWhenItsVolumeIsGivenUp) {
  struct Case {
    const char* what;
    int blocks;  // 4: the last finds the tape full and stops the drive
    // Gives the volume up and leaves the drive allocated to client 1 again.
    std::function<void()> give_up;
    const char* logged = nullptr;  // by the next file's open
  };
  const Case cases[] = {
      {"dismounted after a failed write", 4,
       [&] {
         ASSERT_EQ(client->dismount(cap, 1), 0);
         awaitState(1, 1);
       }},
      {"deallocated after a failed write", 4,
       [&] {
         ASSERT_EQ(client->deallocate(cap, 1), 0);
         // The tape server frees the drive after a second whatever its task
         // does; an allocation that meets the task still at work is taken
         // once the task is done.
         std::string got;
         ASSERT_EQ(client->allocate(cap, 1, "scsitape", got), 0);
         awaitState(1, 1);
       }},
      {"the tape server stopped while the file is written", 3,
       [&] {
         ASSERT_EQ(server.stop(), 0) << server.out();
         transferTxReset();
         ASSERT_NO_FATAL_FAILURE(startOnImage("scsitape", {{"TORVA_TAPE_CAPACITY", "4000"}}));
       }},
      {"its drive task killed while the file is open", 3,
       [&] {
         ASSERT_EQ(::kill(drivePid(), SIGKILL), 0);
         awaitState(1, 16);
         ASSERT_EQ(server.stop(), 0) << server.out();
         transferTxReset();
         ASSERT_NO_FATAL_FAILURE(startOnImage("scsitape", {{"TORVA_TAPE_CAPACITY", "4000"}}));
       },
       "File RUN1 was never ended: its trailer is written behind its 3 whole blocks."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> sent;
    ASSERT_NO_FATAL_FAILURE(recordRun1(c.blocks, sent));
    ASSERT_NO_FATAL_FAILURE(c.give_up());

    ASSERT_EQ(client->mount(cap, 1, "TAPE01"), 0);
    awaitState(1, 3);
    ASSERT_EQ(client->openFile(cap, 1, "RUN2", 2, 2), 0);
    awaitState(1, 5);
    if (c.logged) {
      EXPECT_NE(server.out().find(c.logged), std::string::npos) << server.out();
    }
    ASSERT_EQ(client->closeFile(cap, 1), 0);
    awaitState(1, 3);
    ASSERT_EQ(client->dismount(cap, 1), 0);
    awaitState(1, 1);
    // RUN2, without blocks, follows RUN1's trailer.
    expectImage(RUN1_ENDED + std::vector<std::string>{"HDR1RUN2", "HDR2F0102401024", "tape mark",
                                                      "tape mark", "EOF1RUN2", "EOF2F0102401024",
                                                      "tape mark"} +
                    DATA_END,
                sent);
    // The next case starts a tape server on the same port: this one's drive
    // task must be gone first, or it could take a request of the next.
    ASSERT_EQ(server.stop(), 0) << server.out();
    transferTxReset();
  }
}

}  // namespace
}  // namespace tape::testing
