// The transfer client's side of the data link protocol, against a scripted
// receiver: what it sends on connect and per block, and how it treats
// acknowledgements and lost connections.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "torva/link_protocol.h"
#include "torva/testing.h"
#include "torva/xferlib.h"

namespace {

namespace link = torva::link;

// Plays the data link's end, one connection at a time. Its calls block, so a test runs
// transferTxData in a second thread and steps through the exchange here.
class Receiver {
 public:
  Receiver() : listener_(torva::testing::listenOnLoopback(port_, 2)) {}
  ~Receiver() {
    if (client_ >= 0) ::close(client_);
    ::close(listener_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  void accept() { client_ = ::accept(listener_, nullptr, nullptr); }
  // TCP may deliver a block in pieces, so this loops until n bytes are there. A close or an error
  // gives an empty vector, never a partial one.
  std::vector<std::uint8_t> read(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    std::size_t got = 0;
    while (got < n) {
      ssize_t k = ::recv(client_, b.data() + got, n - got, 0);
      if (k <= 0) return {};
      got += static_cast<std::size_t>(k);
    }
    return b;
  }
  void ack(bool refused) {
    std::uint8_t a[link::ACK_SIZE];
    link::encode_ack(a, refused);
    ::send(client_, a, sizeof a, MSG_NOSIGNAL);
  }
  void drop() {
    ::close(client_);
    client_ = -1;
  }
  // Whether a new connection arrives within the time.
  bool connects_within(int milliseconds) {
    // This only looks: a waiting connection stays in the listener's queue for accept().
    pollfd p{listener_, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) == 1;
  }

 private:
  // Must stay declared before listener_. Members are initialised in this order, and a later port_
  // would overwrite with 0 the port that listenOnLoopback stored.
  int port_ = 0;
  int listener_;
  int client_ = -1;
};

TEST(Xferlib, AnnouncesItsBlockSizeThenSendsExactBlocks) {
  Receiver r;
  ASSERT_EQ(transferInit(r.address().c_str()), 0);
  // No result of transferTxData is -2, so a value left unset would show.
  int result = -2;
  std::thread sender([&] { result = transferTxData("ABCDEFGHIJ", 3, 10); });
  r.accept();
  auto announce = r.read(link::INITIAL_BLOCK_SIZE);
  ASSERT_EQ(announce.size(), 1024u);
  link::block_header h = link::decode_header(announce.data());
  EXPECT_LT(h.data_length, 0);
  // The announced size is the 32-byte header plus 10 data bytes. The announcement itself still has
  // the initial 1024 bytes.
  EXPECT_EQ(h.new_block_size, 42);
  r.ack(false);
  auto block = r.read(42);
  h = link::decode_header(block.data());
  EXPECT_EQ(h.flags & link::NO_ACK, 0);
  EXPECT_EQ(h.stream, 3);
  EXPECT_EQ(h.data_length, 10);
  EXPECT_EQ(std::string(block.begin() + 32, block.end()), "ABCDEFGHIJ");
  r.ack(true);
  sender.join();
  EXPECT_EQ(result, 1);  // refused by the receiver

  // The same size again: no new announcement.
  sender = std::thread([&] { result = transferTxData("0123456789", 1, 10); });
  EXPECT_EQ(link::decode_header(r.read(42).data()).stream, 1);
  r.ack(false);
  sender.join();
  EXPECT_EQ(result, 0);
  transferTxReset();
}

TEST(Xferlib, AConnectionClosedSinceTheLastBlockIsMadeAgain) {
  Receiver r;
  ASSERT_EQ(transferInit(r.address().c_str()), 0);
  int result = -2;
  std::thread sender([&] { result = transferTxData("x", 1, 1); });
  r.accept();
  r.read(1024);
  r.ack(false);
  r.read(33);
  r.ack(false);
  sender.join();
  ASSERT_EQ(result, 0);
  // Both blocks were read and acknowledged, so nothing is in doubt and the next send may reconnect
  // without the caller noticing.
  r.drop();
  sender = std::thread([&] { result = transferTxData("y", 1, 1); });
  r.accept();
  // A new connection starts at 1024 bytes again, so 33 (32 + 1) must be announced anew although
  // the size did not change.
  EXPECT_EQ(link::decode_header(r.read(1024).data()).new_block_size, 33);
  r.ack(false);
  r.read(33);
  r.ack(false);
  sender.join();
  EXPECT_EQ(result, 0);
  transferTxReset();
}

// The first block of a connection, announced and acknowledged.
void firstBlock(Receiver& r) {
  int result = -2;
  std::thread sender([&] { result = transferTxData("x", 1, 1); });
  r.accept();
  r.read(link::INITIAL_BLOCK_SIZE);
  r.ack(false);
  r.read(33);
  r.ack(false);
  sender.join();
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  ASSERT_EQ(result, 0);
}

TEST(Xferlib, ABlockTheLinkMayHaveTakenIsNeverSentTwice) {
  Receiver r;
  ASSERT_EQ(transferInit(r.address().c_str()), 0);
  firstBlock(r);
  int result = -2;
  std::thread sender([&] { result = transferTxData("y", 1, 1); });
  EXPECT_EQ(r.read(33).size(), 33u);
  r.drop();  // read whole, closed before the acknowledgement
  sender.join();
  EXPECT_EQ(result, -1);
  // A second attempt would need a new connection, since the old one is closed. A silent 300 ms is
  // taken as proof that the client gave up: sending again could record the block twice.
  EXPECT_FALSE(r.connects_within(300));
  transferTxReset();
}

TEST(Xferlib, ABlockRefusedUnreadIsSentAgainOnANewConnection) {
  Receiver r;
  ASSERT_EQ(transferInit(r.address().c_str()), 0);
  firstBlock(r);
  int result = -2;
  std::thread sender([&] { result = transferTxData("z", 2, 1); });
  // Only 10 of 33 bytes are taken, so 23 stay unread when the socket is closed. The reset tells
  // the client that the block was not taken whole, which is what allows it to be sent again.
  EXPECT_EQ(r.read(10).size(), 10u);
  r.drop();  // the rest of the block unread: the connection is reset
  r.accept();
  EXPECT_EQ(link::decode_header(r.read(1024).data()).new_block_size, 33);
  r.ack(false);
  auto block = r.read(33);
  ASSERT_EQ(block.size(), 33u);
  EXPECT_EQ(link::decode_header(block.data()).stream, 2);
  EXPECT_EQ(block[32], 'z');
  r.ack(false);
  sender.join();
  EXPECT_EQ(result, 0);
  transferTxReset();
}

TEST(Xferlib, RefusesWhatNoBlockCanCarry) {
  // Succeeds without a listener because transferInit only resolves the name; connecting waits for
  // the first block.
  ASSERT_EQ(transferInit("127.0.0.1:1"), 0);
  EXPECT_EQ(transferTxData("x", 1, -1), -1);
  // 65505 + 32 is 65537, one more than MAX_BLOCK_SIZE.
  EXPECT_EQ(transferTxData("x", 1, 65505), -1);
  // The header's stream field has 16 bits, where 70000 would turn into 4464.
  EXPECT_EQ(transferTxData("x", 70000, 1), -1);
  EXPECT_EQ(transferTxData(nullptr, 1, 4), -1);
  EXPECT_EQ(transferTxData("x", 1, 1), -1);  // nobody listens
  EXPECT_EQ(transferInit(""), -1);
  EXPECT_EQ(transferInit(nullptr), -1);
}

}  // namespace
