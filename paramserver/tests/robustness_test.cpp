#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ers_protocol.h"
#include "ers_xdr.h"
#include "server_fixture.h"

namespace {

using Datagram = std::vector<std::uint8_t>;

void put(Datagram& d, std::uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) d.push_back(static_cast<std::uint8_t>(word >> shift));
}

// An RPC call header with empty credentials.
Datagram callHeader(std::uint32_t xid, std::uint32_t program, std::uint32_t version, std::uint32_t procedure) {
  Datagram d;
  for (std::uint32_t word : {xid, 0u, 2u, program, version, procedure, 0u, 0u, 0u, 0u}) put(d, word);
  return d;
}

// A complete write request, XDR-encoded after its header.
Datagram writeRequest(std::uint32_t xid, std::uint32_t program, const char* name, const std::string& value) {
  Datagram d = callHeader(xid, program, ERS_VERSION, ERS_WRITE);
  char buffer[4096];
  XDR xdrs;
  xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
  ersValueArgs args{};
  args.resource = const_cast<char*>("crate1");
  args.name = const_cast<char*>(name);
  args.value = {static_cast<u_int>(value.size()), const_cast<char*>(value.data())};
  EXPECT_TRUE(xdr_ersValueArgs(&xdrs, &args));
  d.insert(d.end(), buffer, buffer + xdr_getpos(&xdrs));
  xdr_destroy(&xdrs);
  return d;
}

class RobustnessTest : public ServerTest {};

// Random bytes, random bodies behind valid headers, truncated requests and
// strings that claim huge lengths: the server answers or drops each, runs
// no truncated request, and serves normally afterwards.
TEST_F(RobustnessTest, BadDatagramsNeverStopTheServer) {
  ASSERT_TRUE(start("reg.target ersTestStore\n"));
  const std::uint32_t program = ers::programNumber(port_);
  int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  std::mt19937 random(1234);
  auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random); };
  const Datagram fullWrite = writeRequest(1, program, "reg.target", "TRUNCATED");
  ers::Client c = client();
  for (int i = 0; i < 4000; ++i) {
    Datagram d;
    switch (i % 5) {
      case 0:  // random bytes
        d.resize(below(1500));
        for (auto& b : d) b = static_cast<std::uint8_t>(below(256));
        break;
      case 1:  // a valid header for any procedure, then random words
        d = callHeader(i, program, ERS_VERSION, below(20));
        for (std::uint32_t n = below(40); n > 0; --n) put(d, below(4) == 0 ? 0xFFFFFFF0u : below(64));
        break;
      case 2:  // a write cut short anywhere after its header
        d = fullWrite;
        d.resize(40 + below(static_cast<std::uint32_t>(fullWrite.size() - 40)));
        break;
      case 3:  // strings claiming huge lengths
        d = callHeader(i, program, ERS_VERSION, 1 + below(16));
        put(d, below(2) ? 0x7FFFFFFFu : 1025u + below(100000));
        put(d, 0x41414141u);
        break;
      case 4:  // another program, version or RPC version
        d = callHeader(i, program + 1 - below(3), 1 + below(3), below(17));
        d[11] = static_cast<std::uint8_t>(1 + below(3));
        break;
    }
    ::send(sender, d.data(), d.size(), 0);
    if (i % 100 == 99) {
      ASSERT_EQ(c.read("reg.target").status, 0) << "after datagram " << i;
    }
  }
  ::close(sender);
  EXPECT_TRUE(server_.running());
  EXPECT_EQ(c.read("reg.target").value, "");
  EXPECT_EQ(c.write("reg.target", "fine"), 0);
  EXPECT_EQ(c.read("reg.target").value, "fine");
}

}  // namespace
