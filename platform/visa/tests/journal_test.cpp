/*
 * Checks the journal of bus accesses, both in memory and as a text file. One fixed sequence,
 * runAccesses, is played on a one-card crate and compared with kExpected, so the two must change
 * together, entry by entry and in order. The file variant is chosen through TORVA_VISA_JOURNAL,
 * which must be set before open() because that restarts the layer. The line parser is tested
 * without a crate, by malformed lines and by a round trip of kExpected.
 */
#include <array>
#include <cerrno>
#include <cstring>

#include "simulated_crate.h"

namespace {

using torva::visa::BusAccess;
using torva::visa::Direction;

// The window covers 0x200000 to 0x27FFFF, so the A24 accesses below hit it. Logical address 3
// stays empty for the access that must fail.
const char* const kCrate = "card 2 manufacturer=0xFB6 model=0x123 space=A24 size=512K base=0x200000\n";

// The accesses below, as the journal must show them.
const std::vector<BusAccess> kExpected = {
    {Direction::write, false, 16, kVisaA24, 0x200110, 1, {0xBEEF}, kVisaSuccess},
    {Direction::read, false, 8, kVisaA24, 0x200110, 1, {0xBE}, kVisaSuccess},
    {Direction::read, false, 32, kVisaA16, 0xC0C0, 1, {}, kVisaErrorBus},
    {Direction::write, true, 32, kVisaA24, 0x200200, 2, {0x01020304, 0xA0B0C0D0}, kVisaSuccess},
    {Direction::read, true, 16, kVisaA24, 0x200200, 3, {0x0102, 0x0304, 0xA0B0}, kVisaSuccess},
    {Direction::write, false, 8, kVisaA16, 0xC086, 1, {0x7F}, kVisaSuccess},
};

void runAccesses(VisaSession s) {
  std::uint8_t v8;
  std::uint32_t v32;
  viOut16(s, kVisaA24, 0x200110, 0xBEEF);
  // The bus is big-endian: the byte at the lower address of 0xBEEF is 0xBE.
  viIn8(s, kVisaA24, 0x200110, &v8);
  // 0xC0C0 belongs to logical address 3, where no card sits. The journal must keep the failed
  // access, with its status but no data.
  viIn32(s, kVisaA16, 0xC0C0, &v32);
  const std::array<std::uint32_t, 2> out{0x01020304, 0xA0B0C0D0};
  viMoveOut32(s, kVisaA24, 0x200200, out.size(), out.data());
  std::array<std::uint16_t, 3> in{};
  // Reads back in halves what was written as 32-bit words: 0x01020304 gives 0x0102 and 0x0304, and
  // the third item is the upper half of 0xA0B0C0D0.
  viMoveIn16(s, kVisaA24, 0x200200, in.size(), in.data());
  // Card 2's registers start at 0xC080, so this hits its offset register at +6. The in-process
  // test plays the sequence twice and expects full success at 0x200110 the second time, so the
  // window must not move.
  viOut8(s, kVisaA16, 0xC086, 0x7F);
}

TEST_F(SimulatedCrate, JournalInProcessRecordsOnlyWhileOn) {
  ASSERT_EQ(open(kCrate), kVisaSuccess);
  runAccesses(session);
  EXPECT_TRUE(torva::visa::journal().empty());
  torva::visa::recordJournal(true);
  runAccesses(session);
  EXPECT_EQ(torva::visa::journal(), kExpected);
  torva::visa::clearJournal();
  EXPECT_TRUE(torva::visa::journal().empty());
}

TEST_F(SimulatedCrate, JournalFileHoldsOneLinePerAccess) {
  std::string file = dir.file("journal");
  setenv("TORVA_VISA_JOURNAL", file.c_str(), 1);
  ASSERT_EQ(open(kCrate), kVisaSuccess);
  runAccesses(session);
  // The session is still open here, so lines must reach the file without waiting for a close or
  // restart.
  EXPECT_EQ(torva::visa::readJournalFile(file), kExpected);
  std::string text = torva::testing::readFile(file);
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "viOut16 space=2 address=0x200110 count=1 data=0xbeef status=0x0");
  // A failed read leaves data= empty, and the negative status is written as its 32-bit pattern.
  EXPECT_NE(text.find("viIn32 space=1 address=0xc0c0 count=1 data= status=0xbfff0038\n"), std::string::npos);
}

// The journal is a test aid: losing it must not fail the bus access, but it
// must say so, with the reason, and not write on after a line went missing.
TEST_F(SimulatedCrate, JournalThatCannotBeWrittenIsReportedAndClosed) {
  // On Linux this device can be opened, but writes to it fail with ENOSPC, which makes the failure
  // appear at the first journal line.
  setenv("TORVA_VISA_JOURNAL", "/dev/full", 1);
  ASSERT_EQ(open(kCrate), kVisaSuccess);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(viOut16(session, kVisaA24, 0x200110, 0xBEEF), kVisaSuccess);
  // If the journal stayed open, this access would cause a second report and break the exact
  // comparison below.
  EXPECT_EQ(viOut16(session, kVisaA24, 0x200112, 0xCAFE), kVisaSuccess);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "TORVA_VISA_JOURNAL: write failed (" + std::string(std::strerror(ENOSPC)) +
                     "), journal closed\n");
}

TEST(JournalLine, MalformedLinesAreSkipped) {
  // Each line breaks one rule: no text at all, a width of 24, an address without 0x, a second item
  // that is no number, an item over 32 bits, a missing status, an unknown call.
  for (const char* line : {"", "viIn24 space=1 address=0x1 count=1 data=0x1 status=0x0",
                           "viIn16 space=1 address=1 count=1 data=0x1 status=0x0",
                           "viIn16 space=1 address=0x1 count=1 data=0x1,zz status=0x0",
                           "viIn16 space=1 address=0x1 count=1 data=0x100000000 status=0x0",
                           "viIn16 space=1 address=0x1 count=1 data=0x1",
                           "viPeek16 space=1 address=0x1 count=1 data=0x1 status=0x0"})
    EXPECT_FALSE(torva::visa::parseJournalLine(line)) << line;
  // The round trip includes the failed read, so an empty data= with count=1 must parse.
  for (const BusAccess& a : kExpected) EXPECT_EQ(torva::visa::parseJournalLine(formatJournalLine(a)), a);
}

}  // namespace
