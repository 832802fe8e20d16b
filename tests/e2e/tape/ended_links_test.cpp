// Data link processes that end while they owe answers, whoever started them
// (here the test, beside the tape server's own link): their answer cells come
// back, and the tape server's own link keeps getting answers.
#include <signal.h>

#include <random>
#include <thread>

#include "recorder.h"

namespace tape::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t RECORD = 1024;

// A PipeTask the tape server did not start, on the server's shared memory.
class ExtraLink {
 public:
  ExtraLink(int key) : tcp_(torva::testing::freeUdpPort()) {
    process_.start(torva::testing::binPath("PipeTask"), {std::to_string(key), std::to_string(tcp_)});
    EXPECT_TRUE(process_.waitForOutput("TORVA Data Link now listening", 60s)) << process_.out();
  }
  int port() const { return tcp_; }
  pid_t pid() const { return process_.pid(); }
  void kill() {
    process_.signal(SIGKILL);
    process_.wait();
  }

 private:
  int tcp_;
  torva::testing::ChildProcess process_;
};

// Stream 1 recorded by client 1 on a file device, stream 2 by client 2 on a
// sink; the server's own link on tcpPort().
class EndedLinks : public Recorder {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start("file disk1\nsink disk2\n", "tape_block_size 1\n"));
    ASSERT_NO_FATAL_FAILURE(openFiles({1, 2}, "V", "RUN"));
    ASSERT_EQ(client->associate(cap, 1, {{1}}), 0);
    ASSERT_EQ(client->associate(cap, 2, {{2}}), 0);
    ASSERT_EQ(client->setState(cap, 2), 0);
  }

  // The server's own link answers acknowledged blocks as taken.
  void expectOwnLinkAnswered(int blocks) {
    RawLink own(tcpPort());
    for (std::uint32_t seq = 0; seq < static_cast<std::uint32_t>(blocks); ++seq) {
      ASSERT_TRUE(own.send(RawLink::senderBlock(9, seq, 2, true)));
      ASSERT_EQ(own.ack(), 0) << "block " << seq << " of the server's own link";
    }
  }

  void awaitCellsBack() {
    EXPECT_TRUE(torva::testing::waitUntil([&] { return answerCellsInUse(shm()) == 0; }, 60s))
        << answerCellsInUse(shm()) << " answer cells stay in use";
  }
};

// Each extra link owes the most it may (64): its first block waits in the
// stopped drive, the others are answered behind it. Five such links hold
// every cell there is unless an ended link's cells come back.
TEST_F(EndedLinks, TheCellsOfLinksKilledWhileOwingComeBackAndTheServersLinkIsAnswered) {
  const pid_t drive = drivePid(0);
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE("extra link " + std::to_string(k));
    ASSERT_EQ(::kill(drive, SIGSTOP), 0);
    ExtraLink extra(port);
    RawLink sender(extra.port());
    ASSERT_TRUE(sender.send(RawLink::senderBlock(k, 0, 1, true)));
    for (std::uint32_t seq = 1; seq < 64; ++seq) ASSERT_TRUE(sender.send(RawLink::senderBlock(k, seq, 2, true)));
    EXPECT_TRUE(torva::testing::waitUntil([&] { return answerCellsInUse(shm(), extra.pid()) == 64; }, 60s))
        << answerCellsInUse(shm(), extra.pid()) << " cells owed";
    extra.kill();
    ASSERT_EQ(::kill(drive, SIGCONT), 0);
    std::string file = recordings.path() + "/V1/RUN";
    ASSERT_TRUE(torva::testing::waitUntil(
        [&] { return torva::testing::readFile(file).size() >= (k + 1) * RECORD; }, 60s));
  }
  awaitCellsBack();
  ASSERT_NO_FATAL_FAILURE(expectOwnLinkAnswered(100));
}

// Links killed at any moment of a stream of acknowledged blocks: between
// taking a cell and handing its block over, with blocks in a slot or at a
// drive, with answers unread.
TEST_F(EndedLinks, CellsOfLinksKilledAtAnyMomentComeBack) {
  std::mt19937 random(20240917);
  for (int k = 0; k < 12; ++k) {
    ExtraLink extra(port);
    RawLink link(extra.port());
    std::jthread sender([&, stream = static_cast<std::uint16_t>(1 + k % 2)](std::stop_token stop) {
      for (std::uint32_t seq = 0; !stop.stop_requested(); ++seq)
        if (!link.send(RawLink::senderBlock(k, seq, stream, true)) || link.ack(1000) < 0) return;
    });
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    extra.kill();
  }
  awaitCellsBack();
  ASSERT_NO_FATAL_FAILURE(expectOwnLinkAnswered(100));
}

// A data link started by hand beside the tape server, on a port it cannot
// listen on, ends saying so instead of listening on another: 88888 would be
// cut to port 23352.
class HandStartedLink : public Recorder {};

TEST_F(HandStartedLink, APortOutsideTheTcpRangeIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start("sink disk1\n", "tape_block_size 1\n"));
  for (const char* tcp : {"88888", "65536", "0", "-5"}) {
    SCOPED_TRACE(tcp);
    torva::testing::ChildProcess link;
    link.start(torva::testing::binPath("PipeTask"), {std::to_string(port), tcp});
    EXPECT_EQ(link.wait(60s), 1);
    EXPECT_NE(link.out().find(std::string("TCP port ") + tcp + " is outside 1..65535 - exiting."),
              std::string::npos)
        << link.out();
    EXPECT_EQ(link.out().find("TORVA Data Link now listening"), std::string::npos) << link.out();
  }
}

}  // namespace
}  // namespace tape::testing
