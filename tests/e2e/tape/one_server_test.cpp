// One tape server per port and key. A second copy started beside a recording
// one, on its port, with its key or both, ends before it touches anything,
// and the first records on as if it had never been started; the first,
// stopped, leaves nothing behind.
#include "recorder.h"

namespace tape::testing {
namespace {

using namespace std::chrono_literals;

class OneServer : public Recorder {};

TEST_F(OneServer, ASecondCopyEndsBeforeItTouchesTheRecordingOne) {
  ASSERT_NO_FATAL_FAILURE(start("file disk1\n", "tape_block_size 1\n"));
  ASSERT_NO_FATAL_FAILURE(openFiles({1}, "VOL", "RUN"));
  ASSERT_EQ(client->associate(cap, 1, {{1}}), 0);
  ASSERT_EQ(client->setState(cap, 2), 0);
  RawLink sender(tcpPort());
  std::uint32_t sent = 0;
  auto sendOne = [&] {
    ASSERT_TRUE(sender.send(RawLink::senderBlock(1, sent, 1, true)));
    ASSERT_EQ(sender.ack(), 0) << "block " << sent;
    ++sent;
  };
  ASSERT_NO_FATAL_FAILURE(sendOne());

  const int otherPort = torva::testing::freeUdpPort();
  const std::string key = std::to_string(port);
  const std::string keyTaken = "A tape server with shared-memory key " + key + " (SHM_" + key + ") is running already";
  struct Case {
    const char* second;
    int port, key;
    std::string says;
  } cases[] = {
      {"on its port with its key", port, port, keyTaken},
      {"on another port with its key", otherPort, port, keyTaken},
      {"on its port with another key", port, otherPort,
       "A tape server is running already on UDP port " + std::to_string(port)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    torva::testing::ChildProcess second;
    second.start(torva::testing::binPath("tapeserver"), {std::to_string(c.port), std::to_string(c.key)},
                 {{"TORVATSBASE", config.path()}});
    EXPECT_EQ(second.wait(60s), 1) << second.out();
    EXPECT_NE(second.out().find(c.says + " - exiting."), std::string::npos) << second.out();
    // Nothing made, nothing started: no memory laid out, no task.
    EXPECT_EQ(second.out().find("File mapped object"), std::string::npos) << second.out();
    EXPECT_EQ(second.out().find(" has pid "), std::string::npos) << second.out();
    ASSERT_NO_FATAL_FAILURE(sendOne());
  }

  // Every block is on the volume once, in its order, numbered on from the
  // first: the stream's counts and the drive were never reset.
  ASSERT_NO_FATAL_FAILURE(haltAndCloseFile());
  std::vector<Record> got = records(recorded("VOL1/RUN"), 1024);
  ASSERT_EQ(got.size(), sent);
  for (std::uint32_t k = 0; k < sent; ++k) {
    int from = 0;
    std::uint32_t seq = 0;
    EXPECT_TRUE(senderOf(got[k], 1024, from, seq) && seq == k) << k;
    EXPECT_EQ(got[k].sequence, k);
  }
  EXPECT_EQ(server.out().find("has ended"), std::string::npos) << server.out();

  EXPECT_EQ(server.stop(60s), 0) << server.out();
  EXPECT_EQ(ns.objects(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tape::testing
