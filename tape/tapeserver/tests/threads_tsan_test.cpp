// The RPC thread closes and reopens a drive's file while the data path
// thread moves blocks to it and answers every other one; built with
// ThreadSanitizer, which fails the test on any data race between the two. The
// drive task and the data link are threads here that touch only what their
// processes would.
#include <unistd.h>

#include <atomic>
#include <deque>
#include <thread>

#include "routing.h"
#include "server_fixture.h"
#include "tape/stream_slot.h"

namespace tape::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(ServerFixture, CloseAndReopenWhileBlocksFlow) {
  bool existed = false;
  std::error_code ec;
  torva::Event master = torva::Event::create(master_event_name(s.key), false, false, existed, ec);
  torva::Event& wake = s.wake_events[0];
  holdDrive(0, 1, DRV_FILE_OPEN);
  ts_associate_args assoc{};
  assoc.stream = 1;
  std::memcpy(assoc.capability, cap, 8);
  assoc.association.association_type = 2;
  int ids[] = {1};
  ts_group_node group{{1, ids}, nullptr};
  assoc.association.ts_association_u.groups = &group;
  ASSERT_EQ(ts_associate_stream(s, assoc), TS_OK);
  setRunning(2);

  std::atomic<bool> stop{false};
  std::atomic<int> written{0}, corrupt{0}, closes{0}, answers{0};
  drive_record& drive = shm_->drives[0];
  std::thread driveTask([&] {
    while (!stop) {
      wake.wait(20ms);
      switch (load_flag(drive.state)) {
        case DRV_WRITE_BLOCK: {
          data_block_header h;
          std::memcpy(&h, drive.data, sizeof h);
          if (std::memcmp(h.magic, "QUBEDATA", 8) != 0 || drive.data[sizeof h] != 'd') ++corrupt;
          ++written;
          drive.writes_done += 1;
          bool report = answer_write(*shm_, drive, true);
          store_flag(state_flag(*shm_, 0), DRV_FILE_OPEN);
          if (server_awaits_drive(*shm_, 0) || report) master.set();
          break;
        }
        case DRV_CLOSE_FILE:
          ++closes;
          store_flag(state_flag(*shm_, 0), DRV_MOUNTED);
          break;
        case DRV_OPEN_FILE: store_flag(state_flag(*shm_, 0), DRV_FILE_OPEN); break;
      }
    }
  });
  std::thread dataLink([&] {
    stream_record& stream = shm_->streams[0];
    std::deque<answer_ref> owed;
    std::uint32_t hint = 0;
    for (bool answered = false; !stop; answered = !answered) {
      while (!owed.empty() && read_answer(*shm_, owed.front()) != block_answer::pending) {
        release_answer(*shm_, owed.front());
        owed.pop_front();
        ++answers;
      }
      if (!claim_slot(*shm_, 0, 20ms)) continue;
      std::memset(stream.data, 'd', 512);
      stream.length = 512;
      answer_ref answer = answered ? take_answer_cell(*shm_, ::getpid(), hint) : NO_ANSWER;
      if (answer != NO_ANSWER) owed.push_back(answer);
      mark_slot_ready(*shm_, 0, answer);
      master.set();
    }
  });
  std::thread dataPath([&] { master_event_thread(s, master); });

  ::testing::internal::CaptureStdout();  // the data path logs every block a closed drive misses
  int rounds = 0;
  for (; rounds < 200; ++rounds) {
    while (ts_close_file(s, client(1)) == TS_BAD_DRIVE_STATE) std::this_thread::yield();
    wait_flag_while(state_flag(*shm_, 0), DRV_CLOSE_FILE, 5s);
    ts_open_file_args open{1, {}, 2, 8, 0, 0, const_cast<char*>("RUN")};
    std::memcpy(open.capability, cap, 8);
    // Refused when the close was lost under a block.
    if (ts_open_file(s, open) != TS_OK) break;
    wait_flag_while(state_flag(*shm_, 0), DRV_OPEN_FILE, 5s);
  }
  stop = true;
  s.stopping = true;
  driveTask.join();
  dataLink.join();
  dataPath.join();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(rounds, 200);
  EXPECT_GT(written.load(), 0);
  EXPECT_EQ(corrupt.load(), 0);
  EXPECT_EQ(closes.load(), 200);  // no close overwritten by a block
  EXPECT_GT(answers.load(), 0);
}

}  // namespace
}  // namespace tape::testing
