// A sender that waits for acknowledgements: every block acknowledged as taken
// is in the file, whole and in order, whatever happens to the disc, the drive
// task or the tape server; every other block is acknowledged with an error or
// not at all.
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "recorder.h"
#include "torva/xferlib.h"

namespace tape::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t DATA = 900;
constexpr std::size_t RECORD = 1024;

// Whether the process has the file open.
bool holdsOpen(pid_t pid, const std::string& path) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    if (std::filesystem::read_symlink(fd.path(), ec) == path) return true;
  return false;
}

// Block i: its number, then a pattern of its own.
std::string payload(std::uint32_t i) {
  std::string s(DATA, '\0');
  std::memcpy(s.data(), &i, sizeof i);
  for (std::size_t k = 4; k < DATA; ++k) s[k] = static_cast<char>(i * 13 + k * 7);
  return s;
}

class Acknowledged : public Recorder {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start("file disk1\n", "tape_block_size 1\n"));
    openFiles({1}, "A", "RUN");
    ASSERT_EQ(client->associate(cap, 1, {{1}}), 0);
    ASSERT_EQ(client->setState(cap, 2), 0);
    ASSERT_EQ(transferInit(("127.0.0.1:" + std::to_string(tcpPort())).c_str()), 0);
  }
  void TearDown() override { transferTxReset(); }

  // Sends blocks first, first + 1, ... until stop says so after a block;
  // keeps each block's result (0 taken, 1 refused, -1 no answer).
  void send(std::uint32_t first, const std::function<bool(int)>& stop) {
    for (std::uint32_t i = first;; ++i) {
      std::string data = payload(i);
      int result = transferTxData(data.data(), 1, static_cast<int>(DATA));
      results.push_back({i, result});
      if (result == 0) ++taken;
      if (stop(result)) return;
    }
  }

  // The recorded file holds whole records only, in the order sent, each as
  // sent, and every block acknowledged as taken.
  void expectTakenBlocksRecorded(const std::string& file) {
    std::string bytes = recorded(file);
    EXPECT_EQ(bytes.size() % RECORD, 0u) << "the file ends inside a record";
    std::set<std::uint32_t> inFile;
    std::int64_t last = -1;
    for (const Record& r : records(bytes, RECORD)) {
      std::uint32_t i = 0;
      if (r.data.size() == DATA) std::memcpy(&i, r.data.data(), sizeof i);
      ASSERT_EQ(r.data, payload(i)) << "record " << inFile.size() << " is not a block as sent";
      EXPECT_GT(static_cast<std::int64_t>(i), last) << "block " << i << " out of order";
      last = i;
      inFile.insert(i);
    }
    for (const auto& [i, result] : results) {
      if (result == 0) {
        EXPECT_TRUE(inFile.count(i)) << "block " << i << " taken but not recorded";
      }
    }
  }

  DeviceState deviceState() {
    DeviceState st;
    EXPECT_EQ(client->deviceState(cap, 1, st), 0);
    return st;
  }

  // Sends from block 0 on to a disc with room for 200 records and half of
  // the next one, until `refusals` blocks were refused; then frees the space.
  void sendUntilTheDiscIsFull(int refusals) {
    pid_t drive = drivePid();
    rlimit limit{200 * RECORD + RECORD / 2, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(drive, RLIMIT_FSIZE, &limit, nullptr), 0) << std::strerror(errno);
    int refused = 0;
    send(0, [&](int result) { return result != 0 && ++refused == refusals; });
    limit.rlim_cur = RLIM_INFINITY;
    ASSERT_EQ(::prlimit(drive, RLIMIT_FSIZE, &limit, nullptr), 0);
  }

  std::vector<std::pair<std::uint32_t, int>> results;
  std::atomic<int> taken{0};
};

TEST_F(Acknowledged, AFullDiscRefusesWhatItCannotHoldAndAnAppendGoesOnWhole) {
  ASSERT_NO_FATAL_FAILURE(sendUntilTheDiscIsFull(20));
  EXPECT_EQ(taken, 200);
  for (const auto& [i, result] : results) EXPECT_EQ(result, i < 200 ? 0 : 1) << "block " << i;
  DeviceState st = deviceState();
  EXPECT_EQ(st.state, 16);
  EXPECT_EQ(st.message, "File too large");
  expectTakenBlocksRecorded("A1/RUN");

  // Space freed: the file is closed (the failure reported again), the volume
  // mounted again and the file appended to.
  ASSERT_EQ(client->setState(cap, 1), 0);
  ASSERT_EQ(client->closeFile(cap, 1), 0);
  awaitState(1, 16);
  ASSERT_EQ(client->dismount(cap, 1), 0);
  awaitState(1, 1);
  ASSERT_EQ(client->mount(cap, 1, "A1"), 0);
  awaitState(1, 3);
  ASSERT_EQ(client->openFile(cap, 1, "RUN", 0, 8), 0);
  awaitState(1, 5);
  ASSERT_EQ(client->setState(cap, 2), 0);
  std::uint32_t next = results.back().first + 1;
  send(next, [&](int) { return results.back().first == next + 49; });
  EXPECT_EQ(taken, 250);
  ASSERT_NO_FATAL_FAILURE(haltAndCloseFile());
  expectTakenBlocksRecorded("A1/RUN");
  EXPECT_EQ(recorded("A1/RUN").size(), 250 * RECORD);
}

// The volume given up without a close after the disc filled: the file is
// ended on its whole records there, closed, and the dismount answers its
// failed write as a close would; the next file opens at once (its open does
// not answer the earlier file's failed write again).
TEST_F(Acknowledged, AFileLeftOpenIsEndedWhenItsVolumeIsDismounted) {
  ASSERT_NO_FATAL_FAILURE(sendUntilTheDiscIsFull(2));
  ASSERT_EQ(client->setState(cap, 1), 0);
  std::string file = std::filesystem::canonical(recordings.path() + "/A1/RUN");
  ASSERT_TRUE(holdsOpen(drivePid(), file));
  ASSERT_EQ(client->dismount(cap, 1), 0);
  awaitState(1, 1);
  EXPECT_EQ(deviceState().message, "File too large");
  EXPECT_FALSE(holdsOpen(drivePid(), file)) << "the dismounted volume's file is still open";
  ASSERT_EQ(client->mount(cap, 1, "A1"), 0);
  awaitState(1, 3);
  ASSERT_EQ(client->openFile(cap, 1, "NEXT", 2, 8), 0);
  awaitState(1, 5);
  EXPECT_EQ(recorded("A1/RUN").size(), 200 * RECORD);
  expectTakenBlocksRecorded("A1/RUN");
}

TEST_F(Acknowledged, AKilledDriveTaskRefusesTheBlocksAfterIt) {
  pid_t drive = drivePid();
  int refused = 0;
  std::thread sender([&] { send(0, [&](int result) { return result != 0 && ++refused == 20; }); });
  ASSERT_TRUE(torva::testing::waitUntil([&] { return taken >= 100; }, 60s));
  ::kill(drive, SIGKILL);
  sender.join();
  // Once a block was refused, none was taken after it.
  bool refusing = false;
  for (const auto& [i, result] : results) {
    EXPECT_NE(result, -1) << "block " << i << " was not answered";
    if (refusing) {
      EXPECT_EQ(result, 1) << "block " << i;
    }
    refusing = refusing || result == 1;
  }
  DeviceState st = deviceState();
  EXPECT_EQ(st.state, 16);
  EXPECT_EQ(st.message, "The drive task (pid " + std::to_string(drive) + ") has ended.");
  EXPECT_NE(server.out().find("Drive task of device disk1 (pid " + std::to_string(drive) +
                              ") has ended."),
            std::string::npos);
  expectTakenBlocksRecorded("A1/RUN");
}

TEST_F(Acknowledged, AStoppedDriveTaskMakesTheSenderWaitAndLosesNothing) {
  pid_t drive = drivePid();
  std::thread sender([&] { send(0, [&](int) { return results.size() == 400; }); });
  ASSERT_TRUE(torva::testing::waitUntil([&] { return taken >= 100; }, 60s));
  ::kill(drive, SIGSTOP);
  std::this_thread::sleep_for(3s);
  ::kill(drive, SIGCONT);
  sender.join();
  EXPECT_EQ(taken, 400);
  ASSERT_NO_FATAL_FAILURE(haltAndCloseFile());
  expectTakenBlocksRecorded("A1/RUN");
  EXPECT_EQ(recorded("A1/RUN").size(), 400 * RECORD);
}

// Blocks sent back to back to a stopped drive: the first waits in the drive,
// the second in the stream; the third finds the stream busy for the whole
// wait and is refused, after the first two were acknowledged as taken.
TEST_F(Acknowledged, ABlockThatFindsItsStreamBusyTooLongIsRefused) {
  pid_t drive = drivePid();
  ASSERT_EQ(::kill(drive, SIGSTOP), 0);
  RawLink link(tcpPort());
  for (std::uint8_t word : {1, 2, 3}) ASSERT_TRUE(link.send(RawLink::block(1024, 0, 1, 10, 0, word)));
  EXPECT_TRUE(server.waitForOutput("data_transfer - data block skipped", 60s)) << server.out();
  ::kill(drive, SIGCONT);
  EXPECT_EQ(link.ack(), 0);
  EXPECT_EQ(link.ack(), 0);
  EXPECT_EQ(link.ack(), 1);
  ASSERT_EQ(client->setState(cap, 1), 0);
  awaitState(1, 5);
  std::vector<int> words;
  for (const Record& r : records(recorded("A1/RUN"), RECORD)) words.push_back(r.client_word[0]);
  EXPECT_EQ(words, (std::vector<int>{1, 2}));
}

TEST_F(Acknowledged, AKilledTapeServerLeavesNoBlockTakenUnwritten) {
  pid_t drive = drivePid();
  std::thread sender([&] { send(0, [&](int result) { return result != 0; }); });
  ASSERT_TRUE(torva::testing::waitUntil([&] { return taken >= 200; }, 60s));
  server.signal(SIGKILL);
  sender.join();
  EXPECT_EQ(results.back().second, -1);
  // The drive task ends with the server; what it wrote stays.
  ASSERT_TRUE(torva::testing::waitUntil([&] { return ::kill(drive, 0) != 0; }, 30s));
  expectTakenBlocksRecorded("A1/RUN");
  ns.clearObjectsOfKilledProcesses();  // the tape server's, killed above
}

TEST_F(Acknowledged, AnEndedDataLinkTaskIsReported) {
  pid_t link = linkPid();
  ::kill(link, SIGKILL);
  EXPECT_TRUE(server.waitForOutput("Data link task 0 (pid " + std::to_string(link) +
                                       ") has ended: TCP port " + std::to_string(tcpPort()) +
                                       " takes no more data.",
                                   30s))
      << server.out();
}

}  // namespace
}  // namespace tape::testing
