// The data path: which drive receives which block, and the recorded block.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "routing.h"
#include "server_fixture.h"
#include "tape/dvx_status.h"
#include "tape/stream_slot.h"
#include "task_watch.h"

namespace tape::testing {
namespace {

class RoutingTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    setRunning(TS_HALTED);
  }

  // Groups of client ids; client c holds drive c - 1 with a file open.
  void associate(int stream, const std::vector<std::vector<int>>& groups) {
    for (const auto& g : groups)
      for (int c : g) holdDrive(c - 1, c, DRV_FILE_OPEN);
    ts_associate_args a{};
    a.stream = stream;
    std::memcpy(a.capability, cap, sizeof cap);
    a.association.association_type = 2;
    std::vector<std::vector<int>> ids = groups;
    std::vector<ts_group_node> nodes(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      nodes[i].ids = {static_cast<unsigned>(ids[i].size()), ids[i].data()};
      nodes[i].next = i + 1 < ids.size() ? &nodes[i + 1] : nullptr;
    }
    a.association.ts_association_u.groups = nodes.data();
    ASSERT_EQ(ts_associate_stream(s, a), TS_OK);
  }

  // Puts one block into the stream record as a data link does and runs the
  // scan; returns the recorded block of every drive that took it, and lets
  // those drives rest again.
  std::map<int, std::string> push(int stream, const std::string& data, std::uint16_t word = 0) {
    stream_record& r = shm_->streams[stream - 1];
    std::memcpy(r.data, data.data(), data.size());
    r.length = static_cast<std::int32_t>(data.size());
    std::memcpy(&r.client_word, &word, sizeof word);
    store_flag(ready_flag(*shm_, stream - 1), 1);
    sighandler(s, 1);
    EXPECT_EQ(load_flag(r.ready), 0);
    std::map<int, std::string> taken;
    for (int d = 0; d < TS_MAX_DEVICES; ++d) {
      drive_record& drive = shm_->drives[d];
      if (load_flag(drive.state) != DRV_WRITE_BLOCK) continue;
      taken[d] = std::string(reinterpret_cast<char*>(drive.data), drive.write_length);
      store_flag(state_flag(*shm_, d), DRV_FILE_OPEN);
    }
    return taken;
  }

  // Drive d finishes its write as its task does.
  void finishWrite(int d, bool whole = true) {
    drive_record& drive = shm_->drives[d];
    if (whole) drive.writes_done += 1;
    answer_write(*shm_, drive, whole);
    store_flag(state_flag(*shm_, d), whole ? DRV_FILE_OPEN : DRV_STOPPED);
  }

  std::string recordedData(int d, std::size_t length) {
    return std::string(reinterpret_cast<char*>(shm_->drives[d].data) + 24, length);
  }

  std::uint32_t cell_hint = 0;

  std::vector<int> drivesOf(const std::map<int, std::string>& taken) {
    std::vector<int> d;
    for (const auto& [k, v] : taken) d.push_back(k);
    return d;
  }
};

TEST_F(RoutingTest, OneDriveOfEveryGroupTakesEachBlockInTurn) {
  struct Case {
    std::vector<std::vector<int>> groups;
    std::vector<std::vector<int>> drivesPerBlock;
  };
  const std::vector<Case> cases = {
      {{{1, 2}}, {{0}, {1}, {0}, {1}, {0}, {1}}},
      {{{1}, {2}}, {{0, 1}, {0, 1}, {0, 1}, {0, 1}}},
      {{{1, 2, 3}, {4}}, {{0, 3}, {1, 3}, {2, 3}, {0, 3}}},
  };
  for (const auto& c : cases) {
    std::memset(shm_->drives, 0, sizeof shm_->drives);
    setRunning(TS_HALTED);
    associate(1, c.groups);
    setRunning(2);
    for (std::size_t b = 0; b < c.drivesPerBlock.size(); ++b)
      EXPECT_EQ(drivesOf(push(1, "block")), c.drivesPerBlock[b]) << "block " << b;
  }
}

TEST_F(RoutingTest, RecordedBlockIsHeaderDataAndFill) {
  shm_->master.tape_block_size = 64;
  associate(2, {{1}, {4}});
  setRunning(2);
  push(2, "first");
  auto taken = push(2, "ABCDEFGH", 0x3412);
  ASSERT_EQ(drivesOf(taken), (std::vector<int>{0, 3}));
  const unsigned char golden[64] = {
      'Q', 'U', 'B', 'E', 'D', 'A', 'T', 'A',  // magic
      1, 0, 0, 0,                              // sequence: the stream's second block
      2, 0,                                    // stream
      3, 0,                                    // device
      1, 0,                                    // order mark
      0x12, 0x34,                              // client word, bytes as the client sent them
      8, 0, 0, 0,                              // data length
      'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
  std::string expected(reinterpret_cast<const char*>(golden), 32);
  expected += std::string(32, '\x5E');
  EXPECT_EQ(taken[3], expected);
  expected[14] = 0;  // the other copy names its own device
  EXPECT_EQ(taken[0], expected);
}

TEST_F(RoutingTest, DataIsCutToTheTapeBlockAndAnExactFitHasNoFill) {
  associate(1, {{1}});
  setRunning(2);
  std::string exact(1024 - 24, 'x');
  auto taken = push(1, exact);
  EXPECT_EQ(taken[0].substr(24), exact);

  ::testing::internal::CaptureStdout();
  taken = push(1, exact + "y");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("block length too long: 1025 > 1024"), std::string::npos) << out;
  ASSERT_EQ(taken[0].size(), 1024u);
  EXPECT_EQ(taken[0].substr(24), exact);
  std::uint32_t length;
  std::memcpy(&length, taken[0].data() + 20, 4);
  EXPECT_EQ(length, 1000u);
}

TEST_F(RoutingTest, DiscardCountsBlocksWithoutRecordingThem) {
  associate(1, {{1}});
  setRunning(TS_DISCARD);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(push(1, "gone").empty());
  const stream_record& r = shm_->streams[0];
  EXPECT_EQ(r.blocks, 3u);
  EXPECT_EQ(r.bytes, 3u * 1024);
  EXPECT_EQ(r.sequence, 3u);
  setRunning(2);
  auto taken = push(1, "kept");
  std::uint32_t sequence;
  std::memcpy(&sequence, taken[0].data() + 8, 4);
  EXPECT_EQ(sequence, 3u);
}

TEST_F(RoutingTest, GroupsWithoutAWillingDriveMissTheBlockAndOthersStillGetIt) {
  associate(1, {{1}, {2}, {3}});
  setRunning(2);
  store_flag(state_flag(*shm_, 0), DRV_STOPPED);
  store_flag(state_flag(*shm_, 1), DRV_FREE);  // deallocated: its client has no drive
  ::testing::internal::CaptureStdout();
  auto taken = push(1, "b");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(drivesOf(taken), std::vector<int>{2});
  EXPECT_NE(out.find("handle_data_block (sighandler) - data block ignored"), std::string::npos);
  EXPECT_NE(out.find("handle_data_block (sighandler) - failure in check_clientID"),
            std::string::npos);
}

// A block whose sender waits for the answer is answered taken once a drive
// has written it whole, refused when no drive did; blocks dropped on purpose
// are answered taken at once.
TEST_F(RoutingTest, TheAnswerSaysWhetherADriveWroteTheBlock) {
  struct Case {
    const char* what;
    std::vector<std::vector<int>> groups;
    std::int32_t ts_state;
    std::vector<int> stopped;      // drives stopped before the block comes
    std::map<int, bool> written;   // how each drive's write ends
    block_answer handed, ended;    // the answer once handed over, once the writes ended
  };
  const block_answer pending = block_answer::pending, taken = block_answer::taken,
                     refused = block_answer::refused;
  const Case cases[] = {
      {"one drive writes it", {{1}}, 2, {}, {{0, true}}, pending, taken},
      {"one drive fails", {{1}}, 2, {}, {{0, false}}, pending, refused},
      {"one of two groups writes it", {{1}, {2}}, 2, {}, {{0, false}, {1, true}}, pending, taken},
      {"both groups fail", {{1}, {2}}, 2, {}, {{0, false}, {1, false}}, pending, refused},
      {"no drive can take it", {{1}}, 2, {0}, {}, refused, refused},
      {"the stream has no association", {}, 2, {}, {}, taken, taken},
      {"discarded", {{1}}, TS_DISCARD, {}, {}, taken, taken},
  };
  stream_record& r = shm_->streams[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(shm_->drives, 0, sizeof shm_->drives);
    setRunning(TS_HALTED);
    associate(1, c.groups);
    for (int d : c.stopped) store_flag(state_flag(*shm_, d), DRV_STOPPED);
    setRunning(c.ts_state);
    answer_ref answer = take_answer_cell(*shm_, ::getpid(), cell_hint);
    r.length = 1;
    r.answer = answer;
    ::testing::internal::CaptureStdout();
    store_flag(ready_flag(*shm_, 0), 1);
    sighandler(s, 1);
    EXPECT_EQ(read_answer(*shm_, answer), c.handed);
    for (const auto& [d, whole] : c.written) {
      drive_record& drive = shm_->drives[d];
      ASSERT_EQ(load_flag(drive.state), DRV_WRITE_BLOCK) << d;
      finishWrite(d, whole);
    }
    sighandler(s, 1);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_answer(*shm_, answer), c.ended);
    release_answer(*shm_, answer);
  }
}

// A block whose drive is still writing waits in its stream's slot, with its
// answer, while the data path goes on; it goes to the drive once the write
// ends, and is refused once the drive's task has ended.
TEST_F(RoutingTest, ABlockWaitsForItsBusyDriveInItsSlot) {
  associate(1, {{1}});
  setRunning(2);
  drive_record& drive = shm_->drives[0];
  const stream_record& r = shm_->streams[0];
  store_flag(state_flag(*shm_, 0), DRV_WRITE_BLOCK);
  const answer_ref first = take_answer_cell(*shm_, ::getpid(), cell_hint);
  std::memcpy(shm_->streams[0].data, "late", 4);
  shm_->streams[0].length = 4;
  shm_->streams[0].answer = first;
  store_flag(ready_flag(*shm_, 0), 1);
  sighandler(s, 1);
  EXPECT_EQ(load_flag(r.ready), 1) << "the block left its slot for a busy drive";
  EXPECT_EQ(drive.server_waiting, 1) << "the drive task is not asked to wake the server";
  EXPECT_EQ(r.blocks, 0u);
  EXPECT_EQ(read_answer(*shm_, first), block_answer::pending);

  finishWrite(0);  // the earlier block's write ends
  sighandler(s, 1);
  EXPECT_EQ(load_flag(r.ready), 0);
  ASSERT_EQ(load_flag(drive.state), DRV_WRITE_BLOCK);
  EXPECT_EQ(recordedData(0, 4), "late");
  EXPECT_EQ(read_answer(*shm_, first), block_answer::pending) << "answered before its write";
  finishWrite(0);
  EXPECT_EQ(read_answer(*shm_, first), block_answer::taken);

  // The drive busy again, then its task ends while the next block waits.
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  shm_->devices[0].driver_pid = ended;
  store_flag(state_flag(*shm_, 0), DRV_WRITE_BLOCK);
  const answer_ref second = take_answer_cell(*shm_, ::getpid(), cell_hint);
  shm_->streams[0].answer = second;
  store_flag(ready_flag(*shm_, 0), 1);
  ::testing::internal::CaptureStdout();
  sighandler(s, 1);
  s.tasks_checked = {};
  watch_tasks(s);
  sighandler(s, 1);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Drive task of device dev0 (pid " + std::to_string(ended) + ") has ended."),
            std::string::npos) << out;
  EXPECT_NE(out.find("data block ignored"), std::string::npos) << out;
  EXPECT_EQ(load_flag(r.ready), 0);
  EXPECT_EQ(read_answer(*shm_, second), block_answer::refused);
  EXPECT_EQ(load_flag(drive.state), DRV_STOPPED);
  EXPECT_EQ(field_text(drive.message), "The drive task (pid " + std::to_string(ended) + ") has ended.");
  // Nothing wakes it any more: its client's requests are refused.
  ts_status closing = ts_close_file(s, client(1));
  EXPECT_EQ(closing, TS_DEVICE_UNAVAILABLE);
  EXPECT_EQ(load_flag(drive.state), DRV_STOPPED);
}

// Tasks that have ended, found by the data path's look at them: the drive
// is marked failed, the data link is reported, and the stream slot it had
// claimed is freed for the other links.
TEST_F(RoutingTest, EndedTasksAreNoticedOnce) {
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  holdDrive(2, 3, DRV_FILE_OPEN);
  shm_->devices[2].driver_pid = ended;
  holdDrive(4, 5, DRV_FILE_OPEN);  // its task lives
  s.links[1].in_use = true;
  s.links[1].pid = ended;
  store_flag(ready_flag(*shm_, 3), -ended);
  ::testing::internal::CaptureStdout();
  watch_tasks(s);
  s.tasks_checked = {};
  watch_tasks(s);  // nothing is reported twice
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string pid = std::to_string(ended);
  auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Drive task of device dev2 (pid " + pid + ") has ended."), 1u) << out;
  EXPECT_EQ(count("Data link task 1 (pid " + pid + ") has ended: TCP port 10306 takes no more data."),
            1u) << out;
  EXPECT_EQ(count("Stream 4: the block data link pid " + pid + " was writing is dropped."), 1u) << out;
  EXPECT_EQ(load_flag(shm_->drives[2].state), DRV_STOPPED);
  EXPECT_EQ(shm_->drives[2].result, static_cast<std::int32_t>(DVX_SYSTEM_ERROR));
  EXPECT_EQ(load_flag(shm_->drives[4].state), DRV_FILE_OPEN);
  EXPECT_EQ(load_flag(shm_->streams[3].ready), 0);
}

// Busy drives hold up only their own stream, and each group's copy goes as
// soon as its own drive is free; the service is never held up meanwhile.
TEST_F(RoutingTest, BusyDrivesHoldUpOnlyTheirOwnStream) {
  associate(1, {{1, 2}, {3}, {4}});
  associate(2, {{5}});
  setRunning(2);
  for (int d : {0, 1, 2, 3}) store_flag(state_flag(*shm_, d), DRV_WRITE_BLOCK);
  stream_record& r = shm_->streams[0];
  std::memcpy(r.data, "one", 3);
  r.length = 3;
  store_flag(ready_flag(*shm_, 0), 1);
  sighandler(s, 1);
  EXPECT_EQ(load_flag(r.ready), 1);

  stream_record& other = shm_->streams[1];
  other.length = 3;
  store_flag(ready_flag(*shm_, 1), 1);
  sighandler(s, 1);
  EXPECT_EQ(load_flag(other.ready), 0) << "the other stream waited";
  EXPECT_EQ(load_flag(shm_->drives[4].state), DRV_WRITE_BLOCK);
  reply_storage keep;
  EXPECT_EQ(ts_inquire_stream_state(s, client(1)).status, TS_OK);
  EXPECT_EQ(ts_inquire_stream_association(s, client(1), keep).status, TS_OK);

  // The third group's drive is free first: it gets its copy, the others wait on.
  store_flag(state_flag(*shm_, 2), DRV_FILE_OPEN);
  sighandler(s, 1);
  EXPECT_EQ(load_flag(shm_->drives[2].state), DRV_WRITE_BLOCK);
  EXPECT_EQ(recordedData(2, 3), "one");
  EXPECT_EQ(load_flag(r.ready), 1);
  for (int d : {0, 1, 3}) store_flag(state_flag(*shm_, d), DRV_FILE_OPEN);
  sighandler(s, 1);
  EXPECT_EQ(load_flag(r.ready), 0);
  EXPECT_EQ(r.blocks, 1u);
  // The first group's turn was its first member's, the drive that was busy.
  EXPECT_EQ(load_flag(shm_->drives[0].state), DRV_WRITE_BLOCK);
  EXPECT_EQ(load_flag(shm_->drives[1].state), DRV_FILE_OPEN);
  EXPECT_EQ(recordedData(3, 3), "one");
}

// A drive task ends each write at any moment after its answer (its state
// comes a little later, as the real task's does); the data path offers it
// block after block, each with an answer cell. Every copy is accounted for,
// so every cell comes back: a write that ended between the data path's look
// at the drive and its offer of the next block used to leave its copy
// unaccounted for, and its cell in use for good.
TEST_F(RoutingTest, EveryCopyIsAccountedForWheneverItsWriteEnds) {
  associate(1, {{1}});
  setRunning(2);
  drive_record& drive = shm_->drives[0];
  std::atomic<bool> stop{false};
  std::thread driveTask([&] {
    std::mt19937 random(7);
    while (!stop) {
      if (load_flag(drive.state) != DRV_WRITE_BLOCK) continue;
      std::atomic_ref<std::uint32_t>(drive.writes_done).fetch_add(1);
      answer_write(*shm_, drive, true);
      auto rest = std::chrono::steady_clock::now() + std::chrono::nanoseconds(random() % 2000);
      while (std::chrono::steady_clock::now() < rest) {
      }
      store_flag(state_flag(*shm_, 0), DRV_FILE_OPEN);
    }
  });
  stream_record& r = shm_->streams[0];
  r.length = 1;
  for (int block = 0; block < 100000; ++block) {
    answer_ref answer = take_answer_cell(*shm_, ::getpid(), cell_hint);
    if (answer == NO_ANSWER) {
      ADD_FAILURE() << "every answer cell is in use at block " << block;
      break;
    }
    r.answer = answer;
    store_flag(ready_flag(*shm_, 0), 1);
    while (load_flag(r.ready) != 0) sighandler(s, 1);
    while (read_answer(*shm_, answer) == block_answer::pending) {
    }
    release_answer(*shm_, answer);
  }
  stop = true;
  driveTask.join();
  sighandler(s, 1);  // accounts for the last write
  for (int index = 0; index < ANSWER_CELLS; ++index)
    ASSERT_TRUE(cell_word::is_free(std::atomic_ref<std::uint64_t>(shm_->answers.cell[index]).load()))
        << "cell " << index;
}

TEST_F(RoutingTest, AnAllocationAwaitingItsDriveTaskHoldsUpNoBlock) {
  // Client 3 records on drive 2; drive 1 is being allocated to a drive task
  // that is alive (this process) but slow to answer.
  associate(1, {{3}});
  setRunning(2);
  shm_->devices[1].driver_pid = static_cast<std::int32_t>(::getpid());
  ts_named_args a{};
  a.client_id = 9;
  std::memcpy(a.capability, cap, sizeof cap);
  a.name = const_cast<char*>("dev1");
  reply_storage keep;
  ts_name_reply reply{};
  std::thread allocation([&] { reply = ts_allocate_device(s, a, keep); });
  ASSERT_TRUE(wait_flag_while(state_flag(*shm_, 1), DRV_FREE, std::chrono::seconds(5)));

  stream_record& r = shm_->streams[0];
  std::memcpy(r.data, "flowing", 7);
  r.length = 7;
  store_flag(ready_flag(*shm_, 0), 1);
  std::thread scan([&] { sighandler(s, 1); });
  EXPECT_TRUE(wait_flag_while(state_flag(*shm_, 2), DRV_FILE_OPEN, std::chrono::seconds(2)))
      << "the block waited for the allocation";
  store_flag(state_flag(*shm_, 1), DRV_ALLOCATED);  // the drive task answers
  allocation.join();
  scan.join();
  EXPECT_EQ(reply.status, TS_OK);
  EXPECT_EQ(load_flag(shm_->drives[2].state), DRV_WRITE_BLOCK);
}

TEST_F(RoutingTest, TheWalkNeverLeavesTheGroupWords) {
  // Sixteen groups of one drive fill all 64 words with no end word; the word
  // after them is the ready flag, which holds 1 during the scan.
  std::vector<std::vector<int>> groups;
  for (int c = 1; c <= TS_MAX_DEVICES; ++c) groups.push_back({c});
  for (int c = 1; c <= TS_MAX_DEVICES; ++c) holdDrive(c - 1, c, DRV_FILE_OPEN);
  stream_record& r = shm_->streams[0];
  for (int g = 0; g < TS_MAX_DEVICES; ++g) {
    r.groups[4 * g] = 1;
    r.groups[4 * g + 1] = 1;
    r.groups[4 * g + 3] = g + 1;
  }
  setRunning(2);
  EXPECT_EQ(push(1, "all").size(), static_cast<std::size_t>(TS_MAX_DEVICES));
  // A count running past the words ends the walk too.
  r.groups[0] = 1;
  r.groups[1] = 1000;
  EXPECT_TRUE(push(1, "none").empty());
}

TEST_F(RoutingTest, EveryTwentyFifthBlockUpdatesTheRate) {
  associate(1, {{1}});
  setRunning(TS_DISCARD);
  stream_record& r = shm_->streams[0];
  r.rate_seconds = static_cast<std::int32_t>(std::time(nullptr)) - 2;
  for (int i = 0; i < 24; ++i) push(1, "x");
  EXPECT_EQ(r.bytes_at_rate, 0u);
  push(1, "x");
  EXPECT_EQ(r.bytes_at_rate, 25u * 1024);
  EXPECT_GE(r.rate, 25u * 1024 / 3);
  EXPECT_LE(r.rate, 25u * 1024 / 2);
  // Within the same second as the previous update the rate is 0.
  auto now = static_cast<std::int32_t>(std::time(nullptr));
  r.rate_seconds = now;
  for (int i = 0; i < 25; ++i) push(1, "x");
  if (static_cast<std::int32_t>(std::time(nullptr)) == now) {
    EXPECT_EQ(r.rate, 0u);
  }
}

TEST_F(RoutingTest, CountersWrapWithoutBreakingTheRate) {
  associate(1, {{1}});
  setRunning(TS_DISCARD);
  stream_record& r = shm_->streams[0];
  r.bytes = r.bytes_at_rate = 0xFFFFFFFFu - 1024;
  r.blocks = 24;
  r.rate_seconds = static_cast<std::int32_t>(std::time(nullptr)) - 1;
  push(1, "x");
  EXPECT_EQ(r.bytes, 0xFFFFFFFFu - 1024 + 1024);
  r.blocks = 49;
  r.rate_seconds -= 1;
  push(1, "x");  // bytes wraps past 2^32
  EXPECT_EQ(r.bytes, 1023u);
  EXPECT_TRUE(r.rate == 1024u || r.rate == 512u) << r.rate;  // one or two seconds
}

}  // namespace
}  // namespace tape::testing
