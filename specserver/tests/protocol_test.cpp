// The spectrum access protocol against the real program.
#include <rpc/rpc.h>

#include <algorithm>
#include <functional>
#include <set>

#include "sas_protocol_xdr.h"
#include "server_fixture.h"

namespace {

using Protocol = ServerTest;

// Follows one spectrum from create to remove, through its header, strings, both count arrays and
// errors. The steps build on each other: later reads expect the counts that earlier writes left,
// and the last lookups tell a missing spectrum (4) from a released capability (3).
TEST_F(Protocol, ASpectrumsLifeThroughTheProtocol) {
  ASSERT_EQ(client_->authorise("tester", sas::kWrite), 0);
  // 4 x 8 gives 32 channels, with the second dimension numbered 10 to 17. Windows below use these
  // numbers, not positions from 0.
  ASSERT_EQ(client_->create("run1/adc1", {0, 10}, {4, 8}, 0, sas::kU16), 0);

  sas::Header header;
  ASSERT_EQ(client_->lookup("run1/adc1", header), 0);
  EXPECT_EQ(header.dimension, 2u);
  EXPECT_EQ(header.base[1], 10u);
  EXPECT_EQ(header.range[0], 4u);
  EXPECT_EQ(header.range[2], sas::kUnset);
  EXPECT_EQ(header.layout[0], 0u);
  EXPECT_EQ(header.type[0], sas::kU16);
  EXPECT_EQ(header.layout[1], sas::kUnset);
  EXPECT_EQ(header.countOffset, 512u);
  EXPECT_EQ(header.creation.size(), 20u);

  ASSERT_EQ(client_->writeString("run1/adc1", 0, 1, "first"), 0);
  ASSERT_EQ(client_->writeString("run1/adc1", 0, 32, "last"), 0);
  ASSERT_EQ(client_->writeString("run1/adc1", 2, 2, "keV"), 0);
  std::string text;
  ASSERT_EQ(client_->readString("run1/adc1", 0, 32, text), 0);
  EXPECT_EQ(text, "last");
  ASSERT_EQ(client_->readString("run1/adc1", 1, 1, text), 0);
  EXPECT_EQ(text, "");
  ASSERT_EQ(client_->lookup("run1/adc1", header), 0);
  // String 1 is the highest bit of the mask and string 32 the lowest, so the two strings give
  // 0x80000001. Calibration 2 is the second highest bit, 0x40000000.
  EXPECT_EQ(header.informationMask, 0x80000001u);
  EXPECT_EQ(header.calibrationMask, 0x40000000u);

  // Counts written as big-endian signed 32-bit into a 2 x 3 window, read back
  // as unsigned 32-bit over the whole array.
  std::vector<uint8_t> wire;
  for (int32_t v : {1, 2, 3, 4, 5, -1})
    for (int shift = 24; shift >= 0; shift -= 8) wire.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> shift));
  uint32_t status = 0;
  // The window starts at row 1, column 12 - 10 = 2, which is channel 1 x 8 + 2 = 10. The six
  // values go to channels 10 to 12 and 18 to 20. Without kHostOrder the bytes are taken as
  // big-endian.
  ASSERT_EQ(client_->write("run1/adc1", 1, 0, sas::Window{{1, 12}, {2, 3}}, sas::kS32, wire, status), 0);
  EXPECT_EQ(status, 0xFFFFFFFFu);  // -1 does not fit unsigned 16 bits
  std::vector<uint8_t> bytes;
  ASSERT_EQ(client_->read("run1/adc1", 1, 8, 16, sas::Window{{0, 10}, {4, 8}}, sas::kU32, bytes, status), 0);
  // The read starts at channel 8, so channel 10 is the third value and channel 18 the eleventh.
  // The -1 kept its low 16 bits and reads as 65535.
  EXPECT_EQ(asU32(bytes), (std::vector<uint32_t>{0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 4, 5, 65535, 0, 0, 0}));
  // 1 means that no count was flagged: 65535 fits the wider type, and the overflow belonged to the
  // write alone.
  EXPECT_EQ(status, 1u);
  // A read past the window's cells is sized as asked and zero past them.
  ASSERT_EQ(client_->read("run1/adc1", 1, 0, 8, sas::Window{{2, 12}, {1, 3}}, sas::kU16, bytes, status), 0);
  EXPECT_EQ(bytes.size(), 16u);
  // This window has the three cells 4, 5 and 65535, which fill bytes 0 to 5. The 4 in byte 0 shows
  // that counts come back low byte first, unlike the big-endian ones written above.
  EXPECT_EQ(bytes[0], 4);
  EXPECT_TRUE(std::all_of(bytes.begin() + 6, bytes.end(), [](uint8_t b) { return b == 0; }));

  ASSERT_EQ(client_->arrayOptions("run1/adc1", 2, 0, sas::kU32), 0);
  // Offset 31 is the last of the 32 channels. The single count written there need not fill the
  // window.
  ASSERT_EQ(client_->write("run1/adc1", 2, 31, sas::Window{{0, 10}, {4, 8}}, sas::kU32 | sas::kHostOrder, u32({99}), status), 0);
  ASSERT_EQ(client_->read("run1/adc1", 2, 31, 1, sas::Window{{0, 10}, {4, 8}}, sas::kU32, bytes, status), 0);
  EXPECT_EQ(asU32(bytes), std::vector<uint32_t>{99});

  ASSERT_EQ(client_->zero("run1/adc1", 1), 0);
  // Channel 10 held 1 before the zeroing, so a 0 here cannot come from a channel that was never
  // written.
  ASSERT_EQ(client_->read("run1/adc1", 1, 10, 1, sas::Window{{0, 10}, {4, 8}}, sas::kU32, bytes, status), 0);
  EXPECT_EQ(asU32(bytes), std::vector<uint32_t>{0});

  ASSERT_EQ(client_->remove("run1/adc1"), 0);
  EXPECT_EQ(client_->lookup("run1/adc1", header), 4);
  // The name appears twice because the report puts the request's name before the text, and this
  // text carries the name as well.
  EXPECT_EQ(errorReport(), "run1/adc1: sasGetSpectrum - Cannot find spectrum: run1/adc1");
  EXPECT_EQ(client_->unauthorise(), 0);
  EXPECT_EQ(client_->lookup("run1/adc1", header), 3);
}

TEST_F(Protocol, ErrorReportsCarryTheRequestNameAndTheText) {
  ASSERT_EQ(client_->authorise("tester", sas::kWrite), 0);
  // With no failure so far the report is the bare "SAS_OK", without a request name.
  EXPECT_EQ(errorReport(), "SAS_OK");
  // With layout and type unset the spectrum has a header but no count array, which is what makes
  // the later read fail with "Array is empty".
  ASSERT_EQ(client_->create("empty", {0}, {4}, sas::kUnset, sas::kUnset), 0);
  ASSERT_EQ(client_->create("counts", {0}, {4}, 0, sas::kU32), 0);
  std::string longName(64, 'n');
  std::vector<uint8_t> bytes;
  uint32_t status;
  // Each row is a request, the status it must return and the report it must leave. Most rows sit
  // just past a limit: 9 dimensions, string 33, array 3, or offset 4 in a window of 4 cells. Bad
  // arguments give 5, but an offset outside the window gives 8, as an empty array does. Dimensions
  // are numbered from 0 in the text, so the second one is "dimension 1".
  struct Case {
    std::function<int()> request;
    int status;
    std::string report;
  } cases[] = {
      {[&] { return client_->create("big", std::vector<uint32_t>(9, 0), std::vector<uint32_t>(9, 2), 0, 4); }, 5,
       "big: Dimension too large"},
      {[&] { return client_->create("r", {0, 0}, {4, sas::kUnset}, 0, 4); }, 5, "r: Invalid range value for dimension 1"},
      {[&] { return client_->create("t", {0}, {4}, 0, 9); }, 5, "t: Type out of range"},
      {[&] { return client_->create(longName, {0}, {4}, 0, 4); }, 5, longName + ": Spectrum name too long"},
      {[&] { return client_->read("empty", 1, 0, 1, sas::Window{{0}, {4}}, sas::kU32, bytes, status); }, 8,
       "empty: Array is empty"},
      {[&] { return client_->writeString("empty", 0, 33, "x"); }, 5, "empty: String number out of range"},
      {[&] { return client_->writeString("empty", 4, 1, "x"); }, 5, "empty: Invalid string type"},
      {[&] { return client_->arrayOptions("empty", 3, 0, 4); }, 5, "empty: Array Number out of range"},
      {[&] { return client_->read("counts", 1, 0, 0, sas::Window{{0}, {4}}, sas::kU32, bytes, status); }, 5,
       "counts: Invalid count value"},
      {[&] { return client_->read("counts", 1, 0, 1, sas::Window{{5}, {1}}, sas::kU32, bytes, status); }, 5,
       "counts: Invalid base value"},
      {[&] { return client_->read("counts", 1, 4, 1, sas::Window{{0}, {4}}, sas::kU32, bytes, status); }, 8,
       "counts: Window offset out of range"},
      {[&] { return client_->write("counts", 1, 4, sas::Window{{0}, {4}}, sas::kU32, u32({1}), status); }, 8,
       "counts: Window offset out of range"},
      {[&] { return client_->remove("absent"); }, 4, "absent: sasGetSpectrum - Cannot find spectrum: absent"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.request(), c.status) << c.report;
    // The report has to be fetched before the next row runs, since it describes the latest
    // failure.
    EXPECT_EQ(errorReport(), c.report);
  }
}

TEST_F(Protocol, ReadOnlyUsersCannotWrite) {
  ASSERT_EQ(client_->authorise("writer", sas::kWrite), 0);
  ASSERT_EQ(client_->create("s", {0}, {8}, 0, sas::kU32), 0);
  // The writer has to give up its claim first, because the server refuses a second one while the
  // first is held. The spectrum stays when its creator leaves.
  ASSERT_EQ(client_->unauthorise(), 0);
  ASSERT_EQ(client_->authorise("reader", 0), 0);
  uint32_t status;
  EXPECT_EQ(client_->write("s", 1, 0, sas::Window{{0}, {8}}, sas::kU32, u32({1}), status), 8);
  EXPECT_EQ(errorReport(), "s: No write Access");
  EXPECT_EQ(client_->writeString("s", 0, 1, "x"), 8);
  EXPECT_EQ(client_->zero("s", 1), 8);
  EXPECT_EQ(errorReport(), "s: No write Access");
  std::vector<uint8_t> bytes;
  // Lack of write permission must not stop reading, so the same user still gets the counts.
  EXPECT_EQ(client_->read("s", 1, 0, 8, sas::Window{{0}, {8}}, sas::kU32, bytes, status), 0);
}

TEST_F(Protocol, UnknownCapabilitiesAreRefused) {
  sas::Header header;
  EXPECT_EQ(client_->lookup("x", header), 3);  // never claimed
  EXPECT_EQ(errorReport(), "Capability Unknown");
  ASSERT_EQ(client_->authorise("tester", sas::kWrite), 0);
  sas::Capability good = client_->capability();
  sas::Capability other = good;
  other[7] = 1;  // names no slot
  client_->setCapability(other);
  EXPECT_EQ(client_->lookup("x", header), 3);
  std::string text;
  // The call fails with 3 and still delivers the text, so a client without a valid capability can
  // learn why it was refused.
  EXPECT_EQ(client_->errorReport(text), 3);
  EXPECT_EQ(text, "Capability Unknown");
  // A second claim while the slot is held is refused; the first stays good.
  sas::Client second(port_);
  EXPECT_EQ(second.authorise("other", 0), 2);
  client_->setCapability(good);
  // 4 instead of 3 shows that the capability was accepted and only the spectrum is missing.
  // Neither the wrong capability nor the refused second claim has cost the first user its slot.
  EXPECT_EQ(client_->lookup("x", header), 4);
  std::string logged = torva::testing::readFile(dir_.file("messages"));
  EXPECT_NE(logged.find("Validate error - Capability unknown (server not claimed?), ("), std::string::npos) << logged;
  EXPECT_NE(logged.find("User space full on server, (Id = other)"), std::string::npos) << logged;
}

TEST_F(Protocol, EveryClaimGetsACapabilityOfItsOwn) {
  std::set<sas::Capability> seen;
  // Stays all zero in the first round, when there is no earlier claim to try, and is therefore not
  // used until i is 1.
  sas::Capability previous{};
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(client_->authorise("again", 0), 0);
    EXPECT_TRUE(seen.insert(client_->capability()).second) << "capability handed out twice";
    if (i > 0) {
      // The previous claim's capability does not pass for the new one.
      sas::Capability current = client_->capability();
      client_->setCapability(previous);
      std::string text;
      EXPECT_EQ(client_->errorReport(text), 3);
      // The valid capability must be back in place before unauthorise. Otherwise the slot would
      // stay claimed and the next round's authorise would be refused.
      client_->setCapability(current);
    }
    previous = client_->capability();
    ASSERT_EQ(client_->unauthorise(), 0);
  }
}

TEST_F(Protocol, ListingPagesThroughAThousandSpectraOnce) {
  ASSERT_EQ(client_->authorise("tester", sas::kWrite), 0);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(client_->create("data/s" + std::to_string(i), {0}, {4}, sas::kUnset, sas::kUnset), 0) << i;
  ASSERT_EQ(client_->create("other", {0}, {4}, sas::kUnset, sas::kUnset), 0);
  std::vector<std::string> names;
  ASSERT_EQ(client_->listAll("data/*", names), 0);
  EXPECT_EQ(names.size(), 1001u);  // "data/*" is no filter
  ASSERT_EQ(client_->listAll("data/s*[0,5]", names, 200), 0);
  EXPECT_EQ(names.size(), 200u);
  // As many distinct names as entries means that no name was given twice across pages. One number
  // in five ends in 0 or 5, hence 200 of the 1000.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 200u);
  EXPECT_EQ(names.front(), "data/s0");
  EXPECT_EQ(names.back(), "data/s995");

  std::vector<sas::Name> page;
  bool end = false;
  EXPECT_EQ(client_->readNames("*", 0, 32, page, end), 9);  // no name fits 20 bytes
  // There are 1001 spectra, so cookie 1001 stands just behind the last. That is a successful empty
  // page with the end flag set, not the error 9 of the line before.
  ASSERT_EQ(client_->readNames("*", 1001, 8192, page, end), 0);
  EXPECT_TRUE(page.empty());
  EXPECT_TRUE(end);
}

TEST_F(Protocol, CountRepliesStayWithinOneDatagram) {
  ASSERT_EQ(client_->authorise("tester", 0), 0);
  sas::Header header;
  ASSERT_EQ(client_->lookup("none", header), 4);  // makes the user current
  std::vector<uint8_t> bytes;
  uint32_t status;
  sas::Capability good = client_->capability();
  // With this empty capability the oversized read would return 3 if the capability were looked at
  // first.
  client_->setCapability({});
  // The size is checked before the capability.
  EXPECT_EQ(client_->read("none", 1, 0, 2049, sas::Window{{0}, {4096}}, sas::kU32, bytes, status), 5);
  client_->setCapability(good);
  EXPECT_EQ(errorReport(), "none: Requested length too long");
  // 7 is no count type and is refused with 5 although the spectrum does not exist either, so the
  // type is checked before the name is looked up.
  EXPECT_EQ(client_->read("none", 1, 0, 1, sas::Window{{0}, {4096}}, 7, bytes, status), 5);
  // 2048 counts are the most a read may ask for, 8192 bytes as U32. The request passes the size
  // check and fails only on the missing spectrum.
  EXPECT_EQ(client_->read("none", 1, 0, 2048, sas::Window{{0}, {4096}}, sas::kU32, bytes, status), 4);
}

// Texts and counts written are bounded by the request's datagram alone.
TEST_F(Protocol, WritesAsLargeAsADatagramAreServed) {
  ASSERT_EQ(client_->authorise("tester", sas::kWrite), 0);
  ASSERT_EQ(client_->create("big", {0}, {4096}, 0, sas::kU32), 0);
  std::string text(8400, 'x');
  // Every seventh character is replaced by a changing letter, so a piece lost or moved on the way
  // shows up in the comparison, which it would not in a plain run of x.
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(client_->writeString("big", 0, 1, text), 0) << client_->lastError();
  std::string back;
  ASSERT_EQ(client_->readString("big", 0, 1, back), 0);
  EXPECT_EQ(back, text);

  std::vector<uint32_t> counts(2100);
  // The values all differ and none is 0, so lost, repeated or unwritten counts cannot pass for the
  // right ones. 2100 counts make 8400 bytes, the same size as the text.
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = static_cast<uint32_t>(i * 3 + 1);
  uint32_t status = 0;
  sas::Window all{{0}, {4096}};
  ASSERT_EQ(client_->write("big", 1, 0, all, sas::kU32 | sas::kHostOrder, u32(counts), status), 0)
      << client_->lastError();
  std::vector<uint8_t> first, rest;
  // A read is limited to 2048 counts while this write was not, so the 2100 counts come back in two
  // pieces, 2048 and then 52 from offset 2048.
  ASSERT_EQ(client_->read("big", 1, 0, 2048, all, sas::kU32, first, status), 0);
  ASSERT_EQ(client_->read("big", 1, 2048, 52, all, sas::kU32, rest, status), 0);
  first.insert(first.end(), rest.begin(), rest.end());
  EXPECT_EQ(asU32(first), counts);
}

TEST_F(Protocol, ProceduresWithoutAHandlerAreUnavailable) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // RPC_ANYSOCK lets the library open a socket of its own, which clnt_destroy closes at the end.
  // The port is set in the address, so no port mapper is asked.
  int socket = RPC_ANYSOCK;
  CLIENT* rpc = clntudp_create(&address, SAS_PROGRAM, SAS_VERSION, timeval{2, 0}, &socket);
  ASSERT_NE(rpc, nullptr);
  const timeval wait{2, 0};
  // The calls go through the RPC library because the server must answer by itself that the
  // procedure is unavailable. No capability has been claimed, so the answer does not depend on
  // one.
  for (u_long procedure : {7ul, 15ul, 1000ul}) {
    clnt_stat rc = clnt_call(rpc, procedure, sasXdr(xdr_void), nullptr, sasXdr(xdr_void), nullptr, wait);
    EXPECT_EQ(rc, RPC_PROCUNAVAIL) << procedure;
  }
  // The null procedure succeeds on the same handle, which shows that the refusals above concern
  // the procedure numbers and not the program, the version or the connection.
  clnt_stat rc = clnt_call(rpc, SAS_NULL, sasXdr(xdr_void), nullptr, sasXdr(xdr_void), nullptr, wait);
  EXPECT_EQ(rc, RPC_SUCCESS);
  clnt_destroy(rpc);
}

}  // namespace
