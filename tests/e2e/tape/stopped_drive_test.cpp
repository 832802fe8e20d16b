// A drive that stops (its task hangs, as in a write that never returns) holds
// up only the streams routed to it, and every block's answer is its own: 0
// only once a drive has written that very block, 1 only when none did,
// whatever the operator and the other senders do meanwhile and however late
// its sender's data link reads it.
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "recorder.h"
#include "torva/link_protocol.h"

namespace tape::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t RECORD = 1024;

// A word of the tape server's shared memory as its writer left it.
template <class T>
T seen(const T& word) {
  return std::atomic_ref<T>(const_cast<T&>(word)).load();
}

// Two file devices (client c records V<c>/RUN on disk<c>) and two data links;
// stream 1 recorded by client 1.
class StoppedDrive : public Recorder {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start("file disk1\nfile disk2\n", "tape_block_size 1\n", {}, 2));
    ASSERT_NO_FATAL_FAILURE(openFiles({1, 2}, "V", "RUN"));
    ASSERT_EQ(client->associate(cap, 1, {{1}}), 0);
    ASSERT_EQ(client->setState(cap, 2), 0);
  }
  void TearDown() override {
    for (pid_t pid : stopped) ::kill(pid, SIGCONT);
  }

  void stop(pid_t pid) {
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    stopped.push_back(pid);
  }

  // Stream 2 recorded by client 2, beside stream 1.
  void associateStream2() {
    ASSERT_EQ(client->setState(cap, 1), 0);
    ASSERT_EQ(client->associate(cap, 2, {{2}}), 0);
    ASSERT_EQ(client->setState(cap, 2), 0);
  }

  // Stops client 1's drive task, then sends it a block (sender 1, number 0)
  // whose sender waits for its answer: the block waits in the drive.
  void holdBlock(RawLink& held) {
    ASSERT_NO_FATAL_FAILURE(stop(drivePid(0)));
    ASSERT_TRUE(held.send(RawLink::senderBlock(1, 0, 1, true)));
    awaitStreamBlocks(1, 1);
  }

  // The senders' blocks the file of client c holds, each whole, in order.
  std::set<std::pair<int, std::uint32_t>> recordedBlocks(int c) {
    std::set<std::pair<int, std::uint32_t>> blocks;
    std::map<int, std::int64_t> last;
    for (const Record& r : records(recorded("V" + std::to_string(c) + "/RUN"), RECORD)) {
      int sender = 0;
      std::uint32_t seq = 0;
      EXPECT_TRUE(senderOf(r, RECORD, sender, seq)) << "a record of client " << c << " is torn";
      EXPECT_TRUE(blocks.insert({sender, seq}).second) << sender << "/" << seq << " twice";
      EXPECT_GT(static_cast<std::int64_t>(seq), last.count(sender) ? last[sender] : -1);
      last[sender] = seq;
    }
    return blocks;
  }

  void awaitFileSize(int c, std::size_t records) {
    std::string path = recordings.path() + "/V" + std::to_string(c) + "/RUN";
    EXPECT_TRUE(torva::testing::waitUntil(
        [&] { return torva::testing::readFile(path).size() >= records * RECORD; }, 60s))
        << path << " never held " << records << " records";
  }

  std::vector<pid_t> stopped;
};

TEST_F(StoppedDrive, HoldsUpOnlyItsOwnStream) {
  ASSERT_NO_FATAL_FAILURE(associateStream2());
  std::atomic<std::uint32_t> sent1{0}, taken2{0};
  std::vector<int> answers2;
  {
    // Stream 1 at full rate without acknowledgements; stream 2 one block at a
    // time, each waiting for its answer.
    std::jthread sender1([&](std::stop_token stop) {
      RawLink link(tcpPort(0));
      for (std::uint32_t seq = 0; !stop.stop_requested() && link.send(RawLink::senderBlock(1, seq, 1, false)); ++seq)
        sent1 = seq + 1;
    });
    std::jthread sender2([&](std::stop_token stop) {
      RawLink link(tcpPort(1));
      for (std::uint32_t seq = 0; !stop.stop_requested() && link.send(RawLink::senderBlock(2, seq, 2, true)); ++seq) {
        answers2.push_back(link.ack(60000));
        if (answers2.back() == 0) ++taken2;
      }
    });
    ASSERT_TRUE(torva::testing::waitUntil([&] { return sent1 >= 50 && taken2 >= 50; }, 60s));
    pid_t drive1 = drivePid(0);
    stop(drive1);
    std::uint32_t before = taken2;
    EXPECT_TRUE(torva::testing::waitUntil([&] { return taken2 >= before + 50; }, 60s))
        << "stream 2 was held up by stream 1's stopped drive: " << taken2 - before << " blocks";
    ::kill(drive1, SIGCONT);
  }

  awaitStreamBlocks(1, static_cast<int>(sent1));
  ASSERT_EQ(client->setState(cap, 1), 0);
  awaitState(1, 5);
  awaitState(2, 5);
  // Stream 1 waited and lost nothing; every block of stream 2 answered 0 was written.
  std::set<std::pair<int, std::uint32_t>> one = recordedBlocks(1), two = recordedBlocks(2);
  EXPECT_EQ(one.size(), sent1.load());
  for (std::uint32_t seq = 0; seq < sent1; ++seq) EXPECT_TRUE(one.count({1, seq})) << seq;
  for (std::uint32_t seq = 0; seq < answers2.size(); ++seq) {
    EXPECT_NE(answers2[seq], -1) << seq;
    if (answers2[seq] == 0) {
      EXPECT_TRUE(two.count({2, seq})) << seq;
    }
  }
}

// Link 0's block waits in a stopped drive while the operator discards, or
// moves the stream to the other drive, and link 1's blocks are answered.
struct HeldBlockCase {
  const char* name;
  bool discard;  // else: halt, associate the stream with client 2, run
  bool resume;   // else: the drive task is killed
};

void PrintTo(const HeldBlockCase& c, std::ostream* out) { *out << c.name; }

class HeldBlock : public StoppedDrive, public ::testing::WithParamInterface<HeldBlockCase> {};

TEST_P(HeldBlock, IsAnsweredByWhatBecomesOfIt) {
  const HeldBlockCase& c = GetParam();
  const pid_t drive1 = drivePid(0);
  RawLink held(tcpPort(0)), others(tcpPort(1));
  ASSERT_NO_FATAL_FAILURE(holdBlock(held));
  if (c.discard) {
    ASSERT_EQ(client->setState(cap, 3), 0);
  } else {
    ASSERT_EQ(client->setState(cap, 1), 0);
    ASSERT_EQ(client->associate(cap, 1, {{2}}), 0);
    ASSERT_EQ(client->setState(cap, 2), 0);
  }
  for (std::uint32_t seq = 0; seq < 80; ++seq) {
    ASSERT_TRUE(others.send(RawLink::senderBlock(2, seq, 1, true)));
    ASSERT_EQ(others.ack(), 0) << "block " << seq;
  }
  EXPECT_EQ(held.ack(300), -1) << "answered while its drive still holds it";
  if (c.resume) {
    ::kill(drive1, SIGCONT);
    EXPECT_EQ(held.ack(), 0);
    awaitFileSize(1, 1);
    EXPECT_EQ(recordedBlocks(1), (std::set<std::pair<int, std::uint32_t>>{{1, 0}}));
  } else {
    ::kill(drive1, SIGKILL);
    EXPECT_EQ(held.ack(), 1);
  }
  if (!c.discard) {
    awaitFileSize(2, 80);
    EXPECT_EQ(recordedBlocks(2).size(), 80u);
  }
}

INSTANTIATE_TEST_SUITE_P(Operator, HeldBlock,
                         ::testing::Values(HeldBlockCase{"DiscardThenWritten", true, true},
                                           HeldBlockCase{"DiscardThenKilled", true, false},
                                           HeldBlockCase{"MovedThenWritten", false, true},
                                           HeldBlockCase{"MovedThenKilled", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A block held by a stopped drive outlives its data link. Its answer cell
// goes to no other block until the drive has answered into it, however often
// the cell's ticket comes round meanwhile (moved to the wrap by hand here, as
// four million uses of the cell would move it): a later block's answer is
// what became of that block.
TEST_F(StoppedDrive, ACellADriveMayStillAnswerIntoGoesToNoOtherBlock) {
  ASSERT_NO_FATAL_FAILURE(associateStream2());
  const pid_t drive1 = drivePid(0), drive2 = drivePid(1), link0 = linkPid(0);
  RawLink held(tcpPort(0));
  ASSERT_NO_FATAL_FAILURE(holdBlock(held));  // the stopped drive answers it itself
  const answer_ref heldCell = shm().drives[0].write_answer;
  ASSERT_GT(heldCell, 0);
  ASSERT_EQ(::kill(link0, SIGKILL), 0);
  ASSERT_TRUE(server.waitForOutput("Data link task 0 (pid " + std::to_string(link0) + ") has ended", 60s));
  // Should the cell be freed with its link, it has come round by the time
  // the next block takes it.
  torva::testing::waitUntil([&] { return wrapFreeCell(shm(), heldCell); }, 1s);

  stop(drive2);
  RawLink later(tcpPort(1));
  ASSERT_TRUE(later.send(RawLink::senderBlock(2, 0, 2, true)));
  awaitStreamBlocks(2, 1);
  EXPECT_NE(shm().drives[1].write_answer, heldCell) << "one answer cell named by two blocks";
  ::kill(drive1, SIGCONT);  // the held block is written, and answered
  awaitFileSize(1, 1);
  ::kill(drive2, SIGKILL);  // the later block is never written
  EXPECT_EQ(later.ack(), 1);
  EXPECT_TRUE(torva::testing::waitUntil([&] { return answerCellsInUse(shm()) == 0; }, 60s))
      << answerCellsInUse(shm()) << " answer cells never came back";
}

// A link whose next answer waits on a stopped drive sleeps while the other
// link's blocks are answered at full rate: it takes a small part of the CPU
// time the busy link takes, however loaded the machine (a link woken by
// every answer took about as much), and wakes for its own answer.
TEST_F(StoppedDrive, ALinkWaitingForItsAnswerSleepsWhileAnotherIsAnswered) {
  ASSERT_NO_FATAL_FAILURE(associateStream2());
  const pid_t drive1 = drivePid(0), waiting = linkPid(0), busy = linkPid(1);
  RawLink held(tcpPort(0));
  ASSERT_NO_FATAL_FAILURE(holdBlock(held));
  const auto waitingBefore = torva::testing::processTreeCpu(waiting);
  const auto busyBefore = torva::testing::processTreeCpu(busy);
  {
    std::jthread sender([&](std::stop_token stop) {
      RawLink link(tcpPort(1));
      for (std::uint32_t seq = 0; !stop.stop_requested(); ++seq)
        if (!link.send(RawLink::senderBlock(2, seq, 2, true)) || link.ack(60000) != 0) return;
    });
    EXPECT_TRUE(torva::testing::waitUntil(
        [&] { return torva::testing::processTreeCpu(busy) - busyBefore >= 500ms; }, 60s));
  }
  const auto waitingCpu = torva::testing::processTreeCpu(waiting) - waitingBefore;
  const auto busyCpu = torva::testing::processTreeCpu(busy) - busyBefore;
  EXPECT_LT(waitingCpu * 10, busyCpu) << "the waiting link took " << waitingCpu.count() << " us, the busy one "
                                      << busyCpu.count() << " us";
  ::kill(drive1, SIGCONT);
  EXPECT_EQ(held.ack(), 0);
}

// A block waiting in its slot for the drive's write of the block before goes
// to the drive as soon as that write ends: the drive task wakes the tape
// server, which would otherwise find the drive free only at its next look
// (every 100 ms). And the written block's answer goes out at once: the data
// link sleeping on it is woken by it (it would otherwise look every 250 ms).
// The sender sends a block once the one two before it is answered; the drive
// takes 2 ms a block: stopped in each write, and let go that long after a
// block has come to wait behind it. Two thousand blocks are written within
// the usual minute; at one block a look, that would take minutes.
TEST_F(StoppedDrive, ABlockWaitingForItsDriveGoesOnAsSoonAsTheDriveIsDone) {
  constexpr std::uint32_t BLOCKS = 2000;
  const pid_t drive1 = drivePid(0);
  const drive_record& drive = shm().drives[0];
  const stream_record& slot = shm().streams[0];
  stop(drive1);
  std::atomic<std::uint32_t> sent{0}, refused{0};
  std::jthread sender([&](std::stop_token stop) {
    RawLink link(tcpPort(0));
    for (std::uint32_t seq = 0; !stop.stop_requested() && link.send(RawLink::senderBlock(1, seq, 1, true)); ++seq) {
      sent = seq + 1;
      if (seq > 0 && (refused += link.ack(60000) != 0) > 0) return;
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  auto waitFor = [&](auto condition) {
    return torva::testing::waitUntil(condition,
                                     std::chrono::duration_cast<std::chrono::milliseconds>(
                                         deadline - std::chrono::steady_clock::now()),
                                     100us);
  };
  // The drive holds a block, the next waits in the slot and the tape server
  // has asked to be told when the drive is done.
  auto blockWaitsBehind = [&] {
    return seen(drive.state) == DRV_WRITE_BLOCK && seen(slot.ready) == 1 && seen(drive.server_waiting) == 1;
  };
  while (seen(drive.writes_done) < BLOCKS && waitFor(blockWaitsBehind)) {
    const std::uint32_t written = seen(drive.writes_done);
    std::this_thread::sleep_for(2ms);
    ::kill(drive1, SIGCONT);
    bool wrote = waitFor([&] { return seen(drive.writes_done) != written; });
    ::kill(drive1, SIGSTOP);
    if (!wrote) break;
  }
  EXPECT_GE(seen(drive.writes_done), BLOCKS) << "blocks written within a minute";
  ::kill(drive1, SIGCONT);
  sender.request_stop();
  sender.join();
  EXPECT_EQ(refused, 0u);
  awaitFileSize(1, sent);
  EXPECT_EQ(recordedBlocks(1).size(), sent.load());
}

// The written block's answer waits for its data link, stopped meanwhile,
// however many refusals come for later blocks of the stream.
TEST_F(StoppedDrive, ALinkThatReadsLateLearnsItsBlockWasWritten) {
  const pid_t drive1 = drivePid(0);
  RawLink held(tcpPort(0)), others(tcpPort(1));
  ASSERT_NO_FATAL_FAILURE(holdBlock(held));
  pid_t link0 = linkPid(0);
  stop(link0);
  // Room for that block only: every later write fails.
  rlimit limit{RECORD + RECORD / 2, RLIM_INFINITY};
  ASSERT_EQ(::prlimit(drive1, RLIMIT_FSIZE, &limit, nullptr), 0) << std::strerror(errno);
  ::kill(drive1, SIGCONT);
  awaitFileSize(1, 1);
  for (std::uint32_t seq = 0; seq < 80; ++seq) {
    ASSERT_TRUE(others.send(RawLink::senderBlock(2, seq, 1, true)));
    ASSERT_EQ(others.ack(), 1) << "block " << seq;
  }
  ::kill(link0, SIGCONT);
  EXPECT_EQ(held.ack(), 0);
  EXPECT_EQ(recordedBlocks(1), (std::set<std::pair<int, std::uint32_t>>{{1, 0}}));
}

// A sender that asks for acknowledgements and reads none: every
// acknowledgement the data link has made is either in the sockets or in its
// memory, and it owes at most owed_acks::MOST (64) before it takes no more
// blocks, so TCP holds the sender back. Once the sender reads, every block is
// answered and recorded, and every answer cell has come back (a drive's copy
// whose write ended just as the next copy came, not accounted for, held its
// cell for good: a few of 160 000 blocks). Small blocks on a sink device, and
// enough of them to pass the few megabytes of acknowledgements the sockets
// take first.
class UnreadAnswers : public Recorder {
 protected:
  // Bytes queued to send (first) and received unread (second) on the TCP
  // connection from local to remote port on loopback, as the kernel lists it.
  static std::pair<long, long> queues(int local, int remote) {
    std::istringstream table(torva::testing::readFile("/proc/net/tcp"));
    char want[32];
    std::snprintf(want, sizeof want, ":%04X %08X:%04X", local, 0x0100007F, remote);
    for (std::string line; std::getline(table, line);) {
      auto at = line.find(want);
      if (at == std::string::npos) continue;
      unsigned long tx = 0, rx = 0;
      std::sscanf(line.c_str() + at + std::strlen(want), " %*x %lx:%lx", &tx, &rx);
      return {static_cast<long>(tx), static_cast<long>(rx)};
    }
    return {-1, -1};
  }
};

TEST_F(UnreadAnswers, HoldTheSenderBackAndLoseNothing) {
  ASSERT_NO_FATAL_FAILURE(start("sink disk1\n", "tape_block_size 1\n"));
  ASSERT_NO_FATAL_FAILURE(openFiles({1}, "V", "RUN"));
  ASSERT_EQ(client->associate(cap, 1, {{1}}), 0);
  ASSERT_EQ(client->setState(cap, 2), 0);
  constexpr std::uint32_t BLOCKS = 160000;
  constexpr std::size_t SIZE = 64;
  int sock = torva::testing::connectToLoopback(tcpPort());
  ASSERT_GE(sock, 0);
  sockaddr_in self{};
  socklen_t length = sizeof self;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&self), &length);
  const int senderPort = ntohs(self.sin_port);
  RawLink::sendAll(sock, RawLink::block(torva::link::INITIAL_BLOCK_SIZE, 0, 0, -1, SIZE));
  ASSERT_EQ(RawLink::readAck(sock, 60000), 0);
  const std::vector<std::uint8_t> block = RawLink::block(SIZE, 0, 1, 16);
  std::jthread sender([&] {
    for (std::uint32_t seq = 0; seq < BLOCKS && RawLink::sendAll(sock, block); ++seq) {
    }
  });
  // The acknowledgements the sockets hold: what the data link has yet to send
  // and what the sender has not read.
  auto inSockets = [&] {
    long unsent = queues(tcpPort(), senderPort).first, unread = queues(senderPort, tcpPort()).second;
    return unsent < 0 || unread < 0 ? -1 : (unsent + unread) / static_cast<long>(torva::link::ACK_SIZE);
  };
  // What the data link owes, the blocks it took less those, looked at until
  // it no longer moves (or owes too many).
  long owed = 0;
  std::int64_t taken = -1;
  for (int still = 0; still < 3 && owed <= 1000;) {
    std::this_thread::sleep_for(300ms);
    StreamState st;
    long held = inSockets();
    ASSERT_EQ(client->streamState(cap, 1, st), 0);
    ASSERT_GE(held, 0) << "the connection is not in the kernel's table";
    if (held != inSockets()) continue;  // moved while looked at
    still = st.blocks == taken ? still + 1 : 0;
    taken = st.blocks;
    owed = static_cast<long>(taken) - held;
  }
  EXPECT_LE(owed, 64) << "acknowledgements the data link keeps in its memory";
  int wrong = 0;
  for (std::uint32_t seq = 0; seq < BLOCKS; ++seq) {
    int error = RawLink::readAck(sock, 60000);
    if (error < 0) {
      ADD_FAILURE() << "no acknowledgement for block " << seq;
      ::shutdown(sock, SHUT_RDWR);  // so the sender stops too
      break;
    }
    wrong += error != 0;
  }
  sender.join();
  ::close(sock);
  EXPECT_EQ(wrong, 0);
  awaitStreamBlocks(1, BLOCKS);
  EXPECT_TRUE(torva::testing::waitUntil([&] { return answerCellsInUse(shm()) == 0; }, 60s))
      << answerCellsInUse(shm()) << " answer cells never came back";
}

}  // namespace
}  // namespace tape::testing
