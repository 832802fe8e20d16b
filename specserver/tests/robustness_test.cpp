// Datagrams that are no valid request, or a request cut short or padded out,
// never crash or hang the server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include "sas_protocol_xdr.h"
#include "server_fixture.h"

namespace {

class Robustness : public ServerTest {
 protected:
  // UDP may drop a datagram that arrives behind an oversized one, and no
  // request is sent twice: a few pings, each once, must find the server
  // within 10 s, however loaded the machine running the tests.
  bool answers() {
    sas::Client pinger(port_, "127.0.0.1", std::chrono::milliseconds(250));
    for (int attempt = 0; attempt < 40; ++attempt)
      if (pinger.ping()) return true;
    return false;
  }
};

// An RPC call header for the program: xid, CALL, RPC version 2, program,
// version, procedure, and null credentials and verifier.
std::vector<uint8_t> callHeader(uint32_t xid, uint32_t procedure) {
  std::vector<uint8_t> bytes;
  for (uint32_t word : {xid, 0u, 2u, static_cast<uint32_t>(SAS_PROGRAM), static_cast<uint32_t>(SAS_VERSION),
                        procedure, 0u, 0u, 0u, 0u}) {
    uint32_t big = htonl(word);
    bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&big), reinterpret_cast<uint8_t*>(&big) + 4);
  }
  return bytes;
}

void appendWord(std::vector<uint8_t>& bytes, uint32_t word) {
  uint32_t big = htonl(word);
  bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&big), reinterpret_cast<uint8_t*>(&big) + 4);
}

TEST_F(Robustness, RandomTruncatedAndOversizedDatagrams) {
  ASSERT_EQ(client_->authorise("fuzz", sas::kWrite), 0);
  ASSERT_EQ(client_->create("target", {0}, {64}, 0, sas::kU32), 0);
  // A valid write of counts, to cut short and to corrupt.
  std::vector<uint8_t> valid = callHeader(1, SAS_WRITE_SPECTRUM);
  valid.insert(valid.end(), client_->capability().begin(), client_->capability().end());
  appendWord(valid, 6);
  valid.insert(valid.end(), {'t', 'a', 'r', 'g', 'e', 't', 0, 0});
  for (uint32_t w : {1u, 0u, 4u}) appendWord(valid, w);
  for (int k = 0; k < 16; ++k) appendWord(valid, k == 0 ? 0 : k == 8 ? 64 : k > 8 ? 1 : 0);
  appendWord(valid, sas::kU32 | sas::kHostOrder);
  appendWord(valid, 16);
  for (int k = 0; k < 4; ++k) appendWord(valid, 7);

  int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port_));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::mt19937 random(20261209);
  auto send = [&](const std::vector<uint8_t>& d) {
    ::sendto(s, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> d;
    switch (i % 6) {
      case 0:  // noise
        d.resize(random() % 200);
        for (auto& b : d) b = static_cast<uint8_t>(random());
        break;
      case 1:  // a valid request cut short
        d.assign(valid.begin(), valid.begin() + static_cast<long>(random() % valid.size()));
        break;
      case 2:  // a valid request with bytes of its arguments flipped
        d = valid;
        for (int k = 0; k < 3; ++k) d[40 + random() % (d.size() - 40)] ^= static_cast<uint8_t>(1 + random() % 255);
        break;
      case 3:  // a header for any procedure with a random body
        d = callHeader(static_cast<uint32_t>(i), static_cast<uint32_t>(random() % 20));
        for (int k = random() % 64; k > 0; --k) d.push_back(static_cast<uint8_t>(random()));
        break;
      case 4:  // a name, or the text after a good name, claiming gigabytes
        d = callHeader(static_cast<uint32_t>(i), SAS_WRITE_STRING);
        d.insert(d.end(), 8, 0);
        if (i % 12 == 4) {
          appendWord(d, 1);
          d.insert(d.end(), {'a', 0, 0, 0});
          appendWord(d, 0);
          appendWord(d, 1);
        }
        appendWord(d, 0xFFFFFFF0u - static_cast<uint32_t>(random() % 1000));
        break;
      case 5:  // larger than any datagram the server takes
        d = valid;
        d.resize(9000 + random() % 50000, 0xAB);
        break;
    }
    send(d);
    if (i % 100 == 99) {
      ASSERT_TRUE(answers()) << "after datagram " << i;
    }
  }
  ::close(s);
  EXPECT_TRUE(server_->running());
  // The spectrum is still whole and served.
  std::vector<uint8_t> bytes;
  uint32_t status;
  ASSERT_EQ(client_->read("target", 1, 0, 64, sas::Window{{0}, {64}}, sas::kU32, bytes, status), 0);
  EXPECT_EQ(bytes.size(), 256u);
}

}  // namespace
