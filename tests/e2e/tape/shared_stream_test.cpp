// Two data links feeding one stream: every block handed over is recorded
// whole and once, in each sender's order, whichever link's block comes first.
#include <set>
#include <thread>

#include "recorder.h"
#include "torva/link_protocol.h"

namespace tape::testing {
namespace {

using namespace std::chrono_literals;

constexpr int BLOCKS = 2000;

// Sends BLOCKS blocks for stream 1; acknowledged ones one at a time, waiting
// for each answer. The answers, by sequence (-1: none).
std::vector<int> send(int port, int sender, bool acknowledged) {
  RawLink link(port);
  std::vector<int> answers(BLOCKS, -1);
  for (std::uint32_t seq = 0; seq < BLOCKS; ++seq) {
    if (!link.send(RawLink::senderBlock(sender, seq, 1, acknowledged))) break;
    if (acknowledged) answers[seq] = link.ack(60000);
  }
  return answers;
}

class SharedStream : public Recorder {};

TEST_F(SharedStream, TwoLinksOnOneStreamRecordEveryBlockWholeAndOnce) {
  ASSERT_NO_FATAL_FAILURE(start("file disk1\n", "tape_block_size 1\n", {}, 2));
  openFiles({1}, "S", "SETUP");  // each case below records a file of its own
  ASSERT_EQ(client->associate(cap, 1, {{1}}), 0);
  struct Case {
    const char* file;
    bool acknowledged[2];
  };
  const Case cases[] = {{"ACKED", {true, true}}, {"UNACKED", {false, false}}, {"MIXED", {true, false}}};
  int handled = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_NO_FATAL_FAILURE(haltAndCloseFile());
    ASSERT_EQ(client->openFile(cap, 1, c.file, 2, 8), 0);
    awaitState(1, 5);
    ASSERT_EQ(client->setState(cap, 2), 0);

    std::vector<int> answers[2];
    std::thread senders[2];
    for (int i = 0; i < 2; ++i)
      senders[i] = std::thread([&, i] { answers[i] = send(tcpPort(i), i + 1, c.acknowledged[i]); });
    for (auto& t : senders) t.join();
    handled += 2 * BLOCKS;
    awaitStreamBlocks(1, handled);
    ASSERT_EQ(client->setState(cap, 1), 0);
    awaitState(1, 5);

    std::set<std::pair<int, std::uint32_t>> seen;
    std::int64_t last[2] = {-1, -1};
    int torn = 0, twice = 0, disordered = 0, missing = 0, notTaken = 0;
    for (const Record& r : records(recorded("S1/" + std::string(c.file)), 1024)) {
      int sender = 0;
      std::uint32_t seq = 0;
      if (!senderOf(r, 1024, sender, seq) || (sender != 1 && sender != 2)) {
        ++torn;
        continue;
      }
      if (!seen.insert({sender, seq}).second) ++twice;
      if (static_cast<std::int64_t>(seq) <= last[sender - 1]) ++disordered;
      last[sender - 1] = seq;
    }
    for (int i = 0; i < 2; ++i)
      for (std::uint32_t seq = 0; seq < BLOCKS; ++seq) {
        if (c.acknowledged[i] && answers[i][seq] != 0) ++notTaken;
        if (!seen.count({i + 1, seq})) ++missing;
      }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(disordered, 0);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(notTaken, 0);
  }
}

}  // namespace
}  // namespace tape::testing
