/*
 * Drives the public VISA entry points against a simulated crate and checks what a program would
 * see: values, statuses and side effects. The Bus fixture opens the same two-card crate before
 * each of its tests, and its helpers take offsets into card 2's A24 window. Faults reuses that
 * fixture with one injected fault per case, while the last two tests start from the plain
 * SimulatedCrate, one of them with a crate text of its own.
 */
#include <array>

#include "simulated_crate.h"

namespace {

using torva::visa::Fault;
using torva::visa::FaultTarget;

// Must equal the base= of card 2 below, as the helpers add it to each offset.
constexpr VisaBusAddress kBase = 0x200000;

// Card 2 has one register for each behaviour, far enough apart not to disturb each other; offsets
// without a register act as plain memory. Card 5 only gives the A32 cases something to answer.
const char* const kCrate =
    "card 2 manufacturer=0xFB6 model=0x123 space=A24 size=512K base=0x200000\n"
    "register 2 memory 0x10 width=16 value=0xBEEF ro\n"
    "register 2 memory 0x20 width=16 value=0x1234 wo\n"
    "register 2 memory 0x30 width=16 value=0x00A5 rc\n"
    "register 2 memory 0x40 width=16 fifo=1,2\n"
    "register 2 memory 0x50 width=32 value=0x11223344\n"
    "card 5 manufacturer=0xFB6 model=0x124 space=A32 size=64K base=0x10000\n";

class Bus : public SimulatedCrate {
 protected:
  // A fatal assertion here keeps the test body from running without an open session.
  void SetUp() override { ASSERT_EQ(open(kCrate), kVisaSuccess); }

  // Checks the status itself, so callers compare only the value. After a failed read the variables
  // still hold 0. Any width other than 8 or 16 is read as 32.
  std::uint32_t read(int width, VisaBusAddress a, VisaStatus expected = kVisaSuccess) {
    std::uint8_t v8 = 0;
    std::uint16_t v16 = 0;
    std::uint32_t v32 = 0;
    VisaStatus st = width == 8    ? viIn8(session, kVisaA24, kBase + a, &v8)
                    : width == 16 ? viIn16(session, kVisaA24, kBase + a, &v16)
                                  : viIn32(session, kVisaA24, kBase + a, &v32);
    EXPECT_EQ(st, expected) << "read" << width << " at " << a;
    return width == 8 ? v8 : width == 16 ? v16 : v32;
  }
  // Hands the status back unchecked, unlike read(), because the fault tests expect different ones.
  VisaStatus write(int width, VisaBusAddress a, std::uint32_t v) {
    return width == 8    ? viOut8(session, kVisaA24, kBase + a, static_cast<std::uint8_t>(v))
           : width == 16 ? viOut16(session, kVisaA24, kBase + a, static_cast<std::uint16_t>(v))
                         : viOut32(session, kVisaA24, kBase + a, v);
  }
};

TEST_F(Bus, MemoryIsBigEndianAcrossWidths) {
  // The bytes from 0x50 on are 11 22 33 44, most significant first: 16 bits at 0x52 give 0x3344
  // and the byte at 0x51 gives 0x22.
  EXPECT_EQ(read(32, 0x50), 0x11223344u);
  EXPECT_EQ(read(16, 0x52), 0x3344u);
  EXPECT_EQ(read(8, 0x51), 0x22u);
  EXPECT_EQ(write(16, 0x100, 0xCAFE), kVisaSuccess);
  EXPECT_EQ(read(8, 0x100), 0xCAu);
  EXPECT_EQ(read(8, 0x101), 0xFEu);
  // The two bytes after 0xCAFE were never written and read as 0.
  EXPECT_EQ(read(32, 0x100), 0xCAFE0000u);
  // The last 16-bit word of the 512K window, which ends at 0x7FFFF.
  EXPECT_EQ(read(16, 0x7FFFE), 0u);  // never written: 0
}

TEST_F(Bus, RegisterBehaviours) {
  // Read-only: writes change nothing, also a byte of it.
  EXPECT_EQ(write(16, 0x10, 0), kVisaSuccess);
  // Offset 0x11 is the low byte of the register at 0x10.
  EXPECT_EQ(write(8, 0x11, 0), kVisaSuccess);
  EXPECT_EQ(read(16, 0x10), 0xBEEFu);
  // Write-only: reads give 0; what was written stays inside.
  EXPECT_EQ(read(16, 0x20), 0u);
  EXPECT_EQ(write(16, 0x20, 0x5555), kVisaSuccess);
  EXPECT_EQ(read(16, 0x20), 0u);
  // Read-clear: the first read sees the value, the next 0.
  EXPECT_EQ(read(16, 0x30), 0xA5u);
  EXPECT_EQ(read(16, 0x30), 0u);
  EXPECT_EQ(write(16, 0x30, 7), kVisaSuccess);
  // The 16-bit 7 is stored as bytes 00 07, so its low byte is at 0x31; reading that byte alone
  // clears it as well.
  EXPECT_EQ(read(8, 0x31), 7u);
  EXPECT_EQ(read(8, 0x31), 0u);
  // FIFO: items come out in order, written ones after; empty reads give 0.
  EXPECT_EQ(write(16, 0x40, 3), kVisaSuccess);
  // 1 and 2 were loaded by the crate text, so the 3 written above queues behind them.
  EXPECT_EQ(read(16, 0x40), 1u);
  EXPECT_EQ(read(16, 0x40), 2u);
  EXPECT_EQ(read(16, 0x40), 3u);
  EXPECT_EQ(read(16, 0x40), 0u);
  // Part of a FIFO port is a bus error.
  read(8, 0x41, kVisaErrorBus);
  read(32, 0x40, kVisaErrorBus);
  // Four bytes from 0x3E reach 0x41 and so run over the port from below.
  read(32, 0x3E, kVisaErrorBus);
  EXPECT_EQ(write(8, 0x40, 1), kVisaErrorBus);
}

TEST_F(Bus, BusErrors) {
  std::uint16_t v;
  struct Case {
    VisaSpace space;
    VisaBusAddress address;
    VisaStatus status;
  } cases[] = {
      {kVisaA16, 0xC000 + 64 * 3, kVisaErrorBus},       // empty slot
      {kVisaA16, 0xC000 + 64 * 2 + 62, kVisaSuccess},    // last register of slot 2
      {kVisaA16, 0xC000 + 64 * 2 + 63, kVisaErrorBus},   // straddles into slot 3
      {kVisaA16, 0xBFFE, kVisaErrorBus},                 // below the configuration area
      {kVisaA16, 0xFFFF, kVisaErrorBus},                 // past the end of A16
      {kVisaA24, kBase - 2, kVisaErrorBus},
      {kVisaA24, kBase + 0x80000, kVisaErrorBus},
      {kVisaA24, kBase + 0x7FFFF, kVisaErrorBus},        // last byte and one beyond
      {kVisaA32, 0x10000 + 0xFFFE, kVisaSuccess},
      {kVisaA32, kBase, kVisaErrorBus},                  // the A24 card's address in A32
      {0, 0xC080, kVisaErrorSpace},
      {4, 0xC080, kVisaErrorSpace},
  };
  // All cases read 16 bits. Slot 2 covers 0xC080 to 0xC0BF, so offset 62 takes its last two bytes
  // and offset 63 needs one byte of the empty slot 3.
  for (const Case& c : cases)
    EXPECT_EQ(viIn16(session, c.space, c.address, &v), c.status) << c.space << ":" << std::hex << c.address;
  // Neither a number that was never opened nor the manager's own handle may be used for bus
  // access.
  EXPECT_EQ(viIn16(session + 1, kVisaA16, 0xC080, &v), kVisaErrorSession);
  EXPECT_EQ(viIn16(rm, kVisaA16, 0xC080, &v), kVisaErrorSession);
}

TEST_F(Bus, BlockMovesAdvanceOneItemEach) {
  // Lands in memory as the bytes 01 to 08. Reading them back at other widths shows that the step
  // follows the item size of each call, not that of the write.
  const std::array<std::uint16_t, 4> out{0x0102, 0x0304, 0x0506, 0x0708};
  ASSERT_EQ(viMoveOut16(session, kVisaA24, kBase + 0x200, out.size(), out.data()), kVisaSuccess);
  std::array<std::uint32_t, 2> in32{};
  ASSERT_EQ(viMoveIn32(session, kVisaA24, kBase + 0x200, in32.size(), in32.data()), kVisaSuccess);
  EXPECT_EQ(in32, (std::array<std::uint32_t, 2>{0x01020304, 0x05060708}));
  std::array<std::uint8_t, 3> in8{};
  ASSERT_EQ(viMoveIn8(session, kVisaA24, kBase + 0x201, in8.size(), in8.data()), kVisaSuccess);
  EXPECT_EQ(in8, (std::array<std::uint8_t, 3>{0x02, 0x03, 0x04}));
  // A move that runs off the card's end fails with a bus error.
  EXPECT_EQ(viMoveIn32(session, kVisaA24, kBase + 0x7FFFC, 2, in32.data()), kVisaErrorBus);
  // A move onto a FIFO port fills it once per item that lands there.
  const std::array<std::uint16_t, 2> items{9, 10};
  // The first item, 9, goes to plain memory at 0x3E; the second lands on the port at 0x40 and
  // queues behind 1 and 2.
  ASSERT_EQ(viMoveOut16(session, kVisaA24, kBase + 0x3E, 2, items.data()), kVisaSuccess);
  EXPECT_EQ(read(16, 0x40), 1u);
  EXPECT_EQ(read(16, 0x40), 2u);
  EXPECT_EQ(read(16, 0x40), 10u);
}

// One fault with the statuses a 16-bit write and read should then return. writeLands tells whether
// the written value is in memory afterwards.
struct FaultCase {
  const char* name;
  Fault fault;
  VisaStatus readStatus, writeStatus;
  bool writeLands;
};

// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public Bus, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, FailOrWarnTheAccessesTheyMatch) {
  const FaultCase& c = GetParam();
  torva::visa::injectFault(c.fault);
  // The write goes first, so the "once" fault is used up here and the read after it succeeds.
  EXPECT_EQ(write(16, 0x80, 0x4444), c.writeStatus);
  std::uint16_t v = 0;
  EXPECT_EQ(viIn16(session, kVisaA24, kBase + 0x80, &v), c.readStatus);
  // Needed before looking at memory, or the fault would hit the checking read too.
  torva::visa::clearFaults();
  EXPECT_EQ(read(16, 0x80), c.writeLands ? 0x4444u : 0u);
  // Accesses next to the fault's range are not touched.
  EXPECT_EQ(write(16, 0x82, 1), kVisaSuccess);
  EXPECT_EQ(write(16, 0x7E, 1), kVisaSuccess);
}

// The "timeout" range holds only 0x81, the second byte of the access, to show that partial overlap
// counts. "warning" expects the write to land, as a warning does not stop the transfer. The names
// become part of the test names, so they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Faults,
    ::testing::Values(
        FaultCase{"bus", {FaultTarget::any, kVisaA24, kBase + 0x80, kBase + 0x81, kVisaErrorBus, 0}, kVisaErrorBus, kVisaErrorBus, false},
        FaultCase{"timeout", {FaultTarget::any, kVisaA24, kBase + 0x81, kBase + 0x81, kVisaErrorTimeout, 0}, kVisaErrorTimeout, kVisaErrorTimeout, false},
        FaultCase{"readonly", {FaultTarget::read, kVisaA24, kBase + 0x80, kBase + 0x80, kVisaErrorIo, 0}, kVisaErrorIo, kVisaSuccess, true},
        FaultCase{"writeonly", {FaultTarget::write, kVisaA24, kBase + 0x80, kBase + 0x80, kVisaErrorIo, 0}, kVisaSuccess, kVisaErrorIo, false},
        FaultCase{"warning", {FaultTarget::any, kVisaA24, kBase + 0x80, kBase + 0x80, kVisaWarning, 0}, kVisaWarning, kVisaWarning, true},
        FaultCase{"once", {FaultTarget::any, kVisaA24, kBase + 0x80, kBase + 0x80, kVisaErrorBus, 1}, kVisaSuccess, kVisaErrorBus, false},
        FaultCase{"otherspace", {FaultTarget::any, kVisaA32, kBase + 0x80, kBase + 0x80, kVisaErrorBus, 0}, kVisaSuccess, kVisaSuccess, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatedCrate, FaultsFromTheCrateFile) {
  // Card 4's configuration area starts at 0xC000 + 64 * 4 = 0xC100, the address the first fault
  // covers.
  ASSERT_EQ(open("card 4 manufacturer=1 model=2\n"
                 "fault read A16 0xC100-0xC101 timeout times=2\n"
                 "fault write A16 0xC106 warning\n"),
            kVisaSuccess);
  std::uint16_t v;
  EXPECT_EQ(viIn16(session, kVisaA16, 0xC100, &v), kVisaErrorTimeout);
  EXPECT_EQ(viIn16(session, kVisaA16, 0xC100, &v), kVisaErrorTimeout);
  // The fault has used up its two times, so the third read gets through to the card.
  EXPECT_EQ(viIn16(session, kVisaA16, 0xC100, &v), kVisaSuccess);
  // The ID register: space code 3 for an A16 card in bits 13-12, with manufacturer 1 in the low
  // bits.
  EXPECT_EQ(v, 0x3001);
  EXPECT_EQ(viOut16(session, kVisaA16, 0xC106, 0x0042), kVisaWarning);
  // The fault matches writes only, so this read succeeds and finds the value the warned write
  // stored.
  EXPECT_EQ(viIn16(session, kVisaA16, 0xC106, &v), kVisaSuccess);
  EXPECT_EQ(v, 0x0042);
}

TEST_F(SimulatedCrate, StatusDescriptionsFitTheBuffer) {
  char text[kVisaDescriptionSize];
  for (VisaStatus st : {kVisaErrorBus, kVisaErrorTimeout, kVisaWarning, static_cast<VisaStatus>(0xBFFF1234)}) {
    // Filling the buffer first means that a NUL found below was put there by the call.
    std::fill(std::begin(text), std::end(text), 'x');
    EXPECT_EQ(viStatusDesc(0, st, text), kVisaSuccess);
    // The string is built with the buffer's full size, so find looks no further than its end and
    // gives npos if no NUL was written.
    std::size_t length = std::string(text, sizeof text).find('\0');
    ASSERT_NE(length, std::string::npos);
    EXPECT_GT(length, 0u);
  }
  viStatusDesc(0, static_cast<VisaStatus>(0xBFFF1234), text);
  EXPECT_STREQ(text, "Unknown status 0xBFFF1234.");
}

}  // namespace
