// Blocks sent over the data link reach the disc files of the file devices.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "recorder.h"
#include "torva/shared_memory.h"
#include "torva/xferlib.h"

namespace tape::testing {
namespace {

using namespace std::chrono_literals;

std::string payload(int i, std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t k = 0; k < n; ++k) s[k] = static_cast<char>((i * 131 + k * 7) & 0xFF);
  return s;
}

class Recording : public Recorder {
 protected:
  void connectTransfer() {
    ASSERT_EQ(transferInit(("127.0.0.1:" + std::to_string(tcpPort())).c_str()), 0);
  }
  void TearDown() override { transferTxReset(); }
};

TEST_F(Recording, BlocksLandByteForByteInSplitDiscFiles) {
  ASSERT_NO_FATAL_FAILURE(start("file disk1\n", "tape_block_size 1\ndisc_file_size 64\n"));
  openFiles({1}, "VOL", "RUN");
  ASSERT_EQ(client->associate(cap, 1, {{1}}), 0);
  ASSERT_EQ(client->setState(cap, 2), 0);
  connectTransfer();
  const int blocks = 130;
  for (int i = 0; i < blocks; ++i) {
    std::string data = payload(i, 900);
    ASSERT_EQ(transferTxData(data.data(), 1, static_cast<int>(data.size())), 0) << i;
  }
  awaitStreamBlocks(1, blocks);
  awaitState(1, 5);  // the last block written
  ASSERT_EQ(client->setState(cap, 1), 0);
  ASSERT_EQ(client->closeFile(cap, 1), 0);
  awaitState(1, 3);

  // 64 kilobytes a part: 64 blocks of 1024 bytes.
  const std::size_t parts[] = {64, 64, 2};
  int i = 0;
  for (int p = 0; p < 3; ++p) {
    auto got = records(recorded("VOL1/RUN_" + std::to_string(p)), 1024);
    ASSERT_EQ(got.size(), parts[p]) << p;
    for (const Record& r : got) {
      EXPECT_EQ(r.sequence, static_cast<std::uint32_t>(i));
      EXPECT_EQ(r.stream, 1);
      EXPECT_EQ(r.device, 0);
      EXPECT_EQ(r.order_mark, 1);
      EXPECT_EQ(r.data, payload(i, 900));
      EXPECT_EQ(r.fill, std::string(100, '\x5E'));
      ++i;
    }
  }
  EXPECT_EQ(i, blocks);
}

// The next part of a split file cannot be started (a file of its name is in
// the way): the block that needed it is refused and stops the drive, and the
// close that ends the file reports that failure again instead of success.
TEST_F(Recording, AFailedStartOfASplitFilesNextPartIsReportedByTheClose) {
  ASSERT_NO_FATAL_FAILURE(start("file disk1\n", "tape_block_size 1\ndisc_file_size 4\n"));
  openFiles({1}, "VOL", "RUN");
  torva::testing::writeFile(recordings.path() + "/VOL1/RUN_1", "in the way");
  ASSERT_EQ(client->associate(cap, 1, {{1}}), 0);
  ASSERT_EQ(client->setState(cap, 2), 0);
  connectTransfer();
  std::vector<int> answers;
  for (int i = 0; i < 6; ++i) {
    std::string data = payload(i, 900);
    answers.push_back(transferTxData(data.data(), 1, static_cast<int>(data.size())));
  }
  // Four records a part: the fifth block needs the next part.
  EXPECT_EQ(answers, (std::vector<int>{0, 0, 0, 0, 1, 1}));
  awaitState(1, 16);
  ASSERT_EQ(client->setState(cap, 1), 0);
  ASSERT_EQ(client->closeFile(cap, 1), 0);
  awaitState(1, 16);
  DeviceState st;
  ASSERT_EQ(client->deviceState(cap, 1, st), 0);
  EXPECT_EQ(st.message, "File exists");
  std::vector<Record> got = records(recorded("VOL1/RUN_0"), 1024);
  ASSERT_EQ(got.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i].data, payload(i, 900)) << i;
  EXPECT_EQ(recorded("VOL1/RUN_1"), "in the way");
}

// A file whose last record a crash tore (300 bytes missing) is opened to
// append: it is cut back to its last whole record first, so the blocks
// appended are read whole after the records that were.
TEST_F(Recording, AnAppendAfterATornRecordGoesOnWithWholeRecords) {
  ASSERT_NO_FATAL_FAILURE(start("file disk1\n", "tape_block_size 1\n"));
  openFiles({1}, "T", "RUN");
  ASSERT_EQ(client->associate(cap, 1, {{1}}), 0);
  connectTransfer();
  auto record = [&](int first, int blocks) {
    ASSERT_EQ(client->setState(cap, 2), 0);
    for (int i = first; i < first + blocks; ++i) {
      std::string data = payload(i, 900);
      ASSERT_EQ(transferTxData(data.data(), 1, static_cast<int>(data.size())), 0) << i;
    }
    ASSERT_NO_FATAL_FAILURE(haltAndCloseFile());
  };
  ASSERT_NO_FATAL_FAILURE(record(0, 3));
  std::filesystem::resize_file(recordings.path() + "/T1/RUN", 3 * 1024 - 300);
  ASSERT_EQ(client->openFile(cap, 1, "RUN", 0, 8), 0);
  awaitState(1, 5);
  ASSERT_NO_FATAL_FAILURE(record(3, 2));
  std::vector<Record> got = records(recorded("T1/RUN"), 1024);
  ASSERT_EQ(got.size(), 4u);
  const int blocks[] = {0, 1, 3, 4};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k].data, payload(blocks[k], 900)) << k;
  EXPECT_NE(server.out().find("File RUN ended inside a record: 724 bytes cut off before appending."),
            std::string::npos)
      << server.out();
}

// Blocks as the recorder lays them out, with their header, data and fill.
std::string recordedBlocks(int count, std::size_t block_size, std::size_t data_length) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    std::string block(block_size, '\x5E');
    block.replace(0, 8, "QUBEDATA");
    const auto length = static_cast<std::uint32_t>(data_length);
    std::memcpy(block.data() + 20, &length, sizeof length);
    block.replace(24, data_length, payload(i, data_length));
    bytes += block;
  }
  return bytes;
}

// An append cuts only a block that a crash tore: a file that ends otherwise
// than in whole records of the block size (recorded with other blocks), or
// whose last block lacks only fill, is refused whole and left as it was.
TEST_F(Recording, AnAppendCutsNothingButABlockACrashTore) {
  ASSERT_NO_FATAL_FAILURE(start("file disk1\n", "tape_block_size 1\n"));
  std::string volume;
  ASSERT_EQ(client->allocate(cap, 1, "disk1", volume), 0);
  ASSERT_EQ(client->mount(cap, 1, "T1"), 0);
  awaitState(1, 3);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"blocks of 512 bytes", recordedBlocks(3, 512, 400)},
      {"one block of 1536 bytes", recordedBlocks(1, 1536, 1400)},
      {"a last block that lacks only fill", recordedBlocks(3, 1024, 600).substr(0, 3 * 1024 - 300)},
  };
  const std::string refusal = "The file does not end in whole records of this block size: open refused, nothing cut";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A file made by the drive first, so the answer awaited is this open's.
    const std::string name = "RUN" + std::to_string(n++);
    ASSERT_EQ(client->openFile(cap, 1, name, 2, 8), 0);
    awaitState(1, 5);
    ASSERT_EQ(client->closeFile(cap, 1), 0);
    awaitState(1, 3);
    torva::testing::writeFile(recordings.path() + "/T1/" + name, c.bytes);
    ASSERT_EQ(client->openFile(cap, 1, name, 0, 8), 0);
    DeviceState st;
    EXPECT_TRUE(torva::testing::waitUntil(
        [&] { return client->deviceState(cap, 1, st) == 0 && st.state == 3 && st.message == refusal; }, 60s,
        10ms))
        << st.state << " " << st.message;
    EXPECT_EQ(recorded("T1/" + name), c.bytes);
  }
}

// Two drives of one tape server record on the same volume. An append of
// the file that one of them writes looks at the file's end, and in the
// middle of that drive's write finds the block only partly there (put there
// by the test here, as such a look finds it): the append is refused, and
// nothing cut; once the writer has closed the file, the append goes on
// behind its blocks.
TEST_F(Recording, AnAppendNeverCutsAFileAnotherDriveWrites) {
  ASSERT_NO_FATAL_FAILURE(start("file disk1\nfile disk2\n", "tape_block_size 1\n"));
  for (int c : {1, 2}) {
    std::string got;
    ASSERT_EQ(client->allocate(cap, c, "disk" + std::to_string(c), got), 0);
    ASSERT_EQ(client->mount(cap, c, "SHARED"), 0);
    awaitState(c, 3);
    ASSERT_EQ(client->associate(cap, c, {{c}}), 0);
  }
  ASSERT_EQ(client->openFile(cap, 1, "RUN", 2, 8), 0);
  awaitState(1, 5);
  ASSERT_EQ(client->setState(cap, 2), 0);
  connectTransfer();
  auto send = [&](int stream, int i) {
    std::string data = payload(i, 900);
    ASSERT_EQ(transferTxData(data.data(), stream, static_cast<int>(data.size())), 0) << i;
  };
  for (int i : {0, 1}) ASSERT_NO_FATAL_FAILURE(send(1, i));
  std::ofstream(recordings.path() + "/SHARED/RUN", std::ios::app | std::ios::binary)
      << recordedBlocks(3, 1024, 900).substr(2 * 1024, 600);
  const std::string during = recorded("SHARED/RUN");

  ASSERT_EQ(client->openFile(cap, 2, "RUN", 0, 8), 0);
  const DeviceState st = awaitOpenAnswered(2);
  EXPECT_EQ(st.state, 3);
  EXPECT_EQ(st.message, "Another drive is writing this file: open refused, nothing cut or written");
  EXPECT_TRUE(recorded("SHARED/RUN") == during) << "the file was changed";

  ASSERT_NO_FATAL_FAILURE(send(1, 2));
  awaitState(1, 5);
  ASSERT_EQ(client->closeFile(cap, 1), 0);
  awaitState(1, 3);
  ASSERT_EQ(client->openFile(cap, 2, "RUN", 0, 8), 0);
  awaitState(2, 5);
  ASSERT_NO_FATAL_FAILURE(send(2, 3));
  awaitState(2, 5);
  ASSERT_EQ(client->closeFile(cap, 2), 0);
  awaitState(2, 3);
  std::vector<Record> got = records(recorded("SHARED/RUN"), 1024);
  ASSERT_EQ(got.size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k].data, payload(k, 900)) << k;
  EXPECT_EQ(server.out().find("cut off before appending"), std::string::npos) << server.out();
}

TEST_F(Recording, RoundRobinWithinAGroupAndEveryGroupGetsEveryBlock) {
  ASSERT_NO_FATAL_FAILURE(start("file disk1\nfile disk2\n", "tape_block_size 1\n"));
  openFiles({1, 2}, "V", "RR");
  ASSERT_EQ(client->associate(cap, 1, {{1, 2}}), 0);
  ASSERT_EQ(client->associate(cap, 2, {{1}, {2}}), 0);
  ASSERT_EQ(client->setState(cap, 2), 0);
  connectTransfer();
  for (int i = 0; i < 6; ++i) ASSERT_EQ(transferTxData("rr", 1, 2), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(transferTxData("fan", 2, 3), 0);
  awaitStreamBlocks(1, 6);
  awaitStreamBlocks(2, 3);
  ASSERT_EQ(client->setState(cap, 1), 0);
  for (int c : {1, 2}) {
    awaitState(c, 5);
    ASSERT_EQ(client->closeFile(cap, c), 0);
    awaitState(c, 3);
  }
  using Set = std::set<std::pair<int, std::uint32_t>>;
  std::map<int, Set> byDevice;
  for (const char* file : {"V1/RR", "V2/RR"})
    for (const Record& r : records(recorded(file), 1024)) byDevice[r.device].insert({r.stream, r.sequence});
  EXPECT_EQ(byDevice[0], (Set{{1, 0}, {1, 2}, {1, 4}, {2, 0}, {2, 1}, {2, 2}}));
  EXPECT_EQ(byDevice[1], (Set{{1, 1}, {1, 3}, {1, 5}, {2, 0}, {2, 1}, {2, 2}}));
}

// The programs look for the next block for a moment after each one, and
// must sleep once none comes: before any block, and once blocks have stopped
// with the sender still connected.
TEST_F(Recording, AnIdleRecorderUsesNextToNoProcessorTime) {
  ASSERT_NO_FATAL_FAILURE(start("file disk1\n", "tape_block_size 1\n"));
  openFiles({1}, "I", "IDLE");
  ASSERT_EQ(client->associate(cap, 1, {{1}}), 0);
  ASSERT_EQ(client->setState(cap, 2), 0);
  connectTransfer();
  auto idleShare = [&] {
    auto cpu = torva::testing::processTreeCpu(server.pid());
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1500ms);
    auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<double>((torva::testing::processTreeCpu(server.pid()) - cpu).count()) /
           static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
  };
  // A program that never sleeps would show 1.0 or more.
  EXPECT_LT(idleShare(), 0.1) << "before any block";
  for (int i = 0; i < 500; ++i) ASSERT_EQ(transferTxData("idle", 1, 4), 0) << i;
  awaitStreamBlocks(1, 500);
  EXPECT_LT(idleShare(), 0.1) << "after the blocks";
}

}  // namespace
}  // namespace tape::testing

namespace tape::testing {
namespace {

class DataLink : public Recorder {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start("file disk1\n", "tape_block_size 1\n"));
    openFiles({1}, "L", "LINK");
    ASSERT_EQ(client->associate(cap, 1, {{1}}), 0);
  }
  // The records of the file once it holds at least n, or after a minute.
  std::vector<Record> recordedSoFar(std::size_t n = 0) {
    torva::testing::waitUntil([&] { return recorded("L1/LINK").size() >= n * 1024; }, 60s, 10ms);
    return records(recorded("L1/LINK"), 1024);
  }
};

TEST_F(DataLink, AHaltedServerDropsBlocksAndStillAcknowledgesThem) {
  RawLink link(tcpPort());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(link.send(RawLink::block(1024, 0, 1, 10)));
    EXPECT_EQ(link.ack(), 0);
  }
  StreamState s;
  ASSERT_EQ(client->streamState(cap, 1, s), 0);
  EXPECT_EQ(s.blocks, 0);
  EXPECT_TRUE(recordedSoFar().empty());
}

TEST_F(DataLink, RefusedBlocksGetAcknowledgementErrorOne) {
  ASSERT_EQ(client->setState(cap, 2), 0);
  RawLink link(tcpPort());
  struct Case {
    std::vector<std::uint8_t> block;
    int error;
  };
  const Case cases[] = {
      {RawLink::block(1024, 0, 5, 10), 1},            // stream above 4
      {RawLink::block(1024, 0, 65535, 10), 1},
      {RawLink::block(1024, 0, 0, 10), 0},            // stream 0: dropped
      {RawLink::block(1024, 0, 1, 1024 - 31), 1},     // longer than the block holds
      {RawLink::block(1024, 0, 1, -1, 32), 1},        // block sizes out of range
      {RawLink::block(1024, 0, 1, -1, 65537), 1},
      {RawLink::block(1024, 0, 1, 1024 - 32), 0},     // fills the block exactly
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(link.send(c.block));
    EXPECT_EQ(link.ack(), c.error);
  }
  // A size change holds for the blocks after it; one asking for no
  // acknowledgement gets none, and the next one answers for its own block.
  ASSERT_TRUE(link.send(RawLink::block(1024, 0x0002, 1, -1, 2048)));
  ASSERT_TRUE(link.send(RawLink::block(2048, 0x0002, 1, 2000)));
  ASSERT_TRUE(link.send(RawLink::block(2048, 0, 1, 2017)));
  EXPECT_EQ(link.ack(), 1);
  ASSERT_TRUE(link.send(RawLink::block(2048, 0, 1, 5, 0, 0xAB, 0xCD)));
  EXPECT_EQ(link.ack(), 0);
  auto got = recordedSoFar(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].data.size(), 992u);
  EXPECT_EQ(got[1].data.size(), 1000u);  // 2000 bytes cut to the tape block
  EXPECT_EQ(got[2].client_word[0], 0xAB);  // in the order the client sent them
  EXPECT_EQ(got[2].client_word[1], 0xCD);
}

TEST_F(DataLink, ASecondClientTakesOverMidBlock) {
  ASSERT_EQ(client->setState(cap, 2), 0);
  RawLink first(tcpPort());
  auto half = RawLink::block(1024, 0, 1, 100);
  half.resize(512);
  ASSERT_TRUE(first.send(half));
  std::this_thread::sleep_for(50ms);
  RawLink second(tcpPort());
  EXPECT_TRUE(first.closedByPeer());
  ASSERT_TRUE(second.send(RawLink::block(1024, 0, 1, 7)));
  EXPECT_EQ(second.ack(), 0);
  auto got = recordedSoFar(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data.size(), 7u);
}

// Blocks sent back to back are taken in while the earlier ones are being
// written, and their acknowledgements come in the order of the blocks, a
// refusal known at once included.
TEST_F(DataLink, BlocksSentBackToBackAreAcknowledgedInTheirOrder) {
  ASSERT_EQ(client->setState(cap, 2), 0);
  RawLink link(tcpPort());
  std::vector<int> expected;
  for (int i = 0; i < 40; ++i) {
    bool refused = i % 10 == 7;
    ASSERT_TRUE(link.send(RawLink::block(1024, 0, refused ? 9 : 1, 10, 0, static_cast<std::uint8_t>(i))));
    expected.push_back(refused ? 1 : 0);
  }
  std::vector<int> got;
  for (std::size_t i = 0; i < expected.size(); ++i) got.push_back(link.ack());
  EXPECT_EQ(got, expected);
  auto recorded = recordedSoFar(36);
  ASSERT_EQ(recorded.size(), 36u);
  std::vector<int> words;
  for (const Record& r : recorded) words.push_back(r.client_word[0]);
  for (std::size_t k = 1; k < words.size(); ++k) EXPECT_LT(words[k - 1], words[k]);
}

TEST_F(DataLink, TheMasterAreaShowsTheConnectionsBlockSize) {
  std::error_code ec;
  torva::SharedMemory shm = torva::SharedMemory::open("SHM_" + std::to_string(port), ec);
  ASSERT_TRUE(shm) << ec.message();
  auto* master = static_cast<std::int32_t*>(shm.map(ec));
  ASSERT_NE(master, nullptr);
  auto size = [&] { return std::atomic_ref<std::int32_t>(master[5]).load(); };  // data_buffer_size
  EXPECT_EQ(size(), 16384);  // the configuration's
  {
    RawLink link(tcpPort());
    ASSERT_TRUE(link.send(RawLink::block(1024, 0, 1, 10)));
    ASSERT_EQ(link.ack(), 0);
    EXPECT_EQ(size(), 1024);
    ASSERT_TRUE(link.send(RawLink::block(1024, 0, 1, -1, 4096)));
    ASSERT_EQ(link.ack(), 0);
    EXPECT_EQ(size(), 4096);
  }
  RawLink again(tcpPort());
  ASSERT_TRUE(again.send(RawLink::block(1024, 0, 1, 10)));
  ASSERT_EQ(again.ack(), 0);
  EXPECT_EQ(size(), 1024);
  torva::unmapView(master, ec);
}

TEST_F(DataLink, AReceiveFailureIsReportedWithTheErrorsNumberAndText) {
  RawLink link(tcpPort());
  ASSERT_TRUE(link.send(RawLink::block(512, 0, 1, 10)));
  link.abort();
  ASSERT_TRUE(server.waitForOutput("connection terminated", 30s)) << server.out();
  std::string out = server.out();
  auto at = out.find("recv() failed: \n");
  ASSERT_NE(at, std::string::npos) << out;
  std::string next = out.substr(out.find('\n', at) + 1);
  EXPECT_NE(next.find(": Error 104 - Connection reset by peer\n"), std::string::npos) << out;
  EXPECT_LT(next.find(": Error 104"), next.find('\n')) << out;
}

TEST_F(DataLink, TheTransferClientReconnectsAfterAReset) {
  ASSERT_EQ(client->setState(cap, 2), 0);
  ASSERT_EQ(transferInit(("localhost:" + std::to_string(tcpPort())).c_str()), 0);
  EXPECT_EQ(transferTxData("one", 1, 3), 0);
  EXPECT_EQ(transferTxReset(), 0);
  EXPECT_EQ(transferTxData("two", 1, 3), 0);
  EXPECT_EQ(transferTxData("bad", 9, 3), 1);
  EXPECT_EQ(transferTxData("big", 1, 65505), -1);
  awaitStreamBlocks(1, 2);
  transferTxReset();
  EXPECT_EQ(transferInit("no-such-host.invalid"), -1);
  EXPECT_EQ(transferTxData("x", 1, 1), -1);
}

}  // namespace
}  // namespace tape::testing
