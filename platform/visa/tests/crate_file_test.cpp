/*
 * Checks how crate descriptions are read and what a program then sees on the simulated bus. Tests
 * write a description through the fixture's open(), which restarts the layer before opening a
 * session, so no test sees the crate of an earlier one. Faulty descriptions must give
 * kVisaErrorCrateFile and a reason on stderr. Valid ones are checked by reading configuration
 * registers in A16 space, where the card at logical address n has its 64 bytes from 0xC000 + 64 *
 * n, and by probing the edges of the card's memory window.
 */
#include "simulated_crate.h"

namespace {

// A faulty description and a piece of the message it must cause. The piece is searched for inside
// stderr, so it may leave out the line number or the end of the sentence.
struct BadCrate {
  const char* text;
  const char* why;
};

// GoogleTest finds this by its name and argument type and uses it when it prints the parameter, so
// a failing case shows its expected reason.
void PrintTo(const BadCrate& c, std::ostream* os) { *os << c.why; }

class CrateFile : public SimulatedCrate, public ::testing::WithParamInterface<BadCrate> {};

TEST_P(CrateFile, RefusesWithTheLineAndReason) {
  // The status only says that the crate file was refused. The reason goes to stderr, so capturing
  // has to start before open().
  testing::internal::CaptureStderr();
  EXPECT_EQ(open(GetParam().text), kVisaErrorCrateFile);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(GetParam().why), std::string::npos) << err;
  // The refusal lasts: every later session fails too.
  VisaSession again;
  // There is no restart() in between, so this asks the same refused crate again.
  EXPECT_EQ(viOpenDefaultRM(&again), kVisaErrorCrateFile);
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, CrateFile,
    ::testing::Values(
        BadCrate{"card 2 model=1\n", "line 1: a card needs manufacturer= and model="},
        BadCrate{"# two\ncard 2 manufacturer=1 model=1\ncard 2 manufacturer=1 model=2\n",
                 "line 3: two cards at logical address 2"},
        BadCrate{"card 256 manufacturer=1 model=1\n", "logical address 256 is out of range"},
        BadCrate{"card 1 manufacturer=0x1000 model=1\n", "manufacturer 0x1000 is out of range"},
        BadCrate{"card 1 manufacturer=1 model=1 space=A24 size=300 base=0\n", "size must be a power of two"},
        BadCrate{"card 1 manufacturer=1 model=1 space=A24 size=16M base=0\n", "size must be a power of two"},
        BadCrate{"card 1 manufacturer=1 model=1 space=A32 size=32K base=0\n", "size must be a power of two"},
        BadCrate{"card 1 manufacturer=1 model=1 space=A24 size=64K base=0x8000\n", "base must be a multiple"},
        BadCrate{"card 1 manufacturer=1 model=1 space=A24 size=8M base=16M\n", "base must be a multiple"},
        BadCrate{"card 1 manufacturer=1 model=1 space=A64\n", "unknown card space 'A64'"},
        BadCrate{"card 1 manufacturer=1 model=1 colour=red\n", "unknown card option 'colour'"},
        BadCrate{"register 1 memory 0 width=16\n", "no card at logical address 1"},
        BadCrate{"card 1 manufacturer=1 model=1\nregister 1 memory 0\n", "card 1 has no memory window"},
        BadCrate{"card 1 manufacturer=1 model=1\nregister 1 config 62 width=32\n", "register 62 lies outside"},
        // Offsets that would wrap round to the start of the card.
        BadCrate{"card 1 manufacturer=1 model=1\nregister 1 config 0x100000004\n", "register 0x100000004 lies outside"},
        BadCrate{"card 1 manufacturer=1 model=1 space=A24 size=64K base=0\nregister 1 memory 0xFFFFFFFE width=32\n",
                 "register 0xFFFFFFFE lies outside"},
        BadCrate{"card 1 manufacturer=1 model=1\nregister 1 config 8 width=24\n", "width must be 8, 16 or 32"},
        BadCrate{"card 1 manufacturer=1 model=1\nregister 1 config 8 width=8 value=0x100\n",
                 "value 0x100 is out of range"},
        BadCrate{"card 1 manufacturer=1 model=1\nregister 1 config 8 ro wo\n", "a register has one behaviour"},
        BadCrate{"card 1 manufacturer=1 model=1\nregister 1 config 8 sticky\n", "unknown register behaviour"},
        BadCrate{"fault read A24 0x10-0x8 bus\n", "range ends before it starts"},
        BadCrate{"fault sometimes A24 0x10 bus\n", "read, write or any"},
        BadCrate{"fault read A24 0x10 0\n", "status is not 0"},
        BadCrate{"slot 1\n", "line 1: unknown statement 'slot'"},
        BadCrate{"card 1 manufacturer=1 model=1 space=A24 size=64Q base=0\n", "bad size '64Q'"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(SimulatedCrate, MissingCrateFileIsRefused) {
  // The path lies in the test's own directory and nothing creates it. The variable must be set
  // before restart(), as in the fixture's open().
  setenv("TORVA_CRATE", dir.file("absent").c_str(), 1);
  torva::visa::restart();
  testing::internal::CaptureStderr();
  EXPECT_EQ(viOpenDefaultRM(&rm), kVisaErrorCrateFile);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be read"), std::string::npos);
}

TEST_F(SimulatedCrate, WithoutCrateFileTheCrateIsEmptyAndAnswersAsVxi0) {
  unsetenv("TORVA_CRATE");
  torva::visa::restart();
  ASSERT_EQ(viOpenDefaultRM(&rm), kVisaSuccess);
  // Without a crate file only vxi0 exists. The next open uses capitals, so resource names must
  // match whatever their case.
  EXPECT_EQ(viOpen(rm, "vxi1::memacc", 0, 0, &session), kVisaErrorNoResource);
  ASSERT_EQ(viOpen(rm, "VXI0::MEMACC", 0, 0, &session), kVisaSuccess);
  std::uint16_t id;
  // 0xC040 is 0xC000 + 64 * 1, the registers of logical address 1. No card is there, so the read
  // ends in a bus error although the session is good.
  EXPECT_EQ(viIn16(session, kVisaA16, 0xC040, &id), kVisaErrorBus);
}

TEST_F(SimulatedCrate, ResourceNamesOfAnyLength) {
  const std::string name = "a-rather-long-hardware-resource-name";
  // The crate is opened by its long name here and by its short name vxi3 below. Both must work,
  // and the statement also takes away the default name vxi0.
  ASSERT_EQ(open("resource vxi3 " + name + "\n", name), kVisaSuccess);
  EXPECT_EQ(viOpen(rm, "vxi3::memacc", 0, 0, &session), kVisaSuccess);
  EXPECT_EQ(viOpen(rm, "vxi0::memacc", 0, 0, &session), kVisaErrorNoResource);
  EXPECT_EQ(viOpen(rm, "vxi3::INSTR", 0, 0, &session), kVisaErrorNoResource);
  // Not the handle that viOpenDefaultRM gave, so the session error must win over a resource name
  // that is otherwise right.
  EXPECT_EQ(viOpen(rm + 100, "vxi3::memacc", 0, 0, &session), kVisaErrorSession);
}

struct CardCase {
  const char* name;
  const char* card;  // options after "card 3"
  // Expected contents of the registers at +0, +2 and +6 of the card's configuration area.
  std::uint16_t id, deviceType, offsetRegister;
  VisaSpace space;
  // A size of 0 marks a card without a memory window.
  std::uint64_t base, size;
};

void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

class CardRegisters : public SimulatedCrate, public ::testing::WithParamInterface<CardCase> {};

// What the card shows in its configuration registers, and where its window
// then answers: the resource manager decodes the window from these.
TEST_P(CardRegisters, ShowTheCardAndPlaceItsWindow) {
  const CardCase& c = GetParam();
  ASSERT_EQ(open(std::string("card 3 manufacturer=0xFB6 model=0x123 ") + c.card + "\n"), kVisaSuccess);
  const VisaBusAddress config = 0xC000 + 64 * 3;
  // The reads below use EXPECT, so the test goes on after a failed one. The zeros keep the later
  // comparisons defined.
  std::uint16_t id = 0, type = 0, offset = 0;
  EXPECT_EQ(viIn16(session, kVisaA16, config, &id), kVisaSuccess);
  EXPECT_EQ(viIn16(session, kVisaA16, config + 2, &type), kVisaSuccess);
  EXPECT_EQ(viIn16(session, kVisaA16, config + 6, &offset), kVisaSuccess);
  EXPECT_EQ(id, c.id);
  EXPECT_EQ(type, c.deviceType);
  EXPECT_EQ(offset, c.offsetRegister);
  if (c.size == 0) return;
  std::uint8_t byte;
  EXPECT_EQ(viIn8(session, c.space, c.base, &byte), kVisaSuccess);
  // The window is half open. For A24Middle 0x27FFFF still answers and 0x280000 does not. For
  // A24Largest the first address past the end is 0x1000000, which must fail and not wrap to 0.
  EXPECT_EQ(viIn8(session, c.space, c.base + c.size - 1, &byte), kVisaSuccess);
  EXPECT_EQ(viIn8(session, c.space, c.base + c.size, &byte), kVisaErrorBus);
  // The address is unsigned, so base - 1 would wrap round for a window at 0.
  if (c.base) {
    EXPECT_EQ(viIn8(session, c.space, c.base - 1, &byte), kVisaErrorBus);
  }
  // The same address in the other space must stay silent: a window belongs to one space only.
  VisaSpace other = c.space == kVisaA24 ? kVisaA32 : kVisaA24;
  EXPECT_EQ(viIn8(session, other, c.base, &byte), kVisaErrorBus);
}

// The id's top digit gives the space: 0 for A24, 1 for A32, 2 for reserved, 3 for A16 only; the
// manufacturer fills the rest. With a window, the top digit m of the device type encodes the size,
// 2^(23-m) bytes in A24 and 2^(31-m) in A32: 512K is 2^19, so m is 4 and model 0x123 gives 0x4123.
// The offset register holds the base shifted right by 8 bits in A24 and 16 in A32, so 0x200000
// gives 0x2000 and 0x40000000 gives 0x4000.
INSTANTIATE_TEST_SUITE_P(
    Spaces, CardRegisters,
    ::testing::Values(CardCase{"A24Middle", "space=A24 size=512K base=0x200000", 0x0FB6, 0x4123, 0x2000, kVisaA24, 0x200000, 0x80000},
                      CardCase{"A24Smallest", "space=A24 size=256 base=0xFFFF00", 0x0FB6, 0xF123, 0xFFFF, kVisaA24, 0xFFFF00, 256},
                      CardCase{"A24Largest", "space=A24 size=8M base=8M", 0x0FB6, 0x0123, 0x8000, kVisaA24, 0x800000, 0x800000},
                      CardCase{"A32Smallest", "space=A32 size=64K base=0x10000", 0x1FB6, 0xF123, 0x0001, kVisaA32, 0x10000, 0x10000},
                      CardCase{"A32Large", "space=A32 size=1G base=0x40000000", 0x1FB6, 0x1123, 0x4000, kVisaA32, 0x40000000,
                               0x40000000},
                      CardCase{"A16Only", "space=A16", 0x3FB6, 0x0123, 0, kVisaA16, 0, 0},
                      CardCase{"A16ByDefault", "", 0x3FB6, 0x0123, 0, kVisaA16, 0, 0},
                      CardCase{"Reserved", "space=reserved", 0x2FB6, 0x0123, 0, kVisaA16, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatedCrate, TheExampleCrateIsValid) {
  ASSERT_EQ(open(torva::testing::readFile(TORVA_EXAMPLE_CRATE)), kVisaSuccess);
  std::uint16_t v;
  EXPECT_EQ(viIn16(session, kVisaA16, 0xC000 + 64 * 2 + 2, &v), kVisaSuccess);
  EXPECT_EQ(v, 0x4110);  // A24 card of 512 KiB, model 0x110
  EXPECT_EQ(viIn16(session, kVisaA24, 0x200040, &v), kVisaSuccess);
  EXPECT_EQ(v, 0x11);  // the FIFO's first item
  // A timeout and not a bus error: the example has to define this answer, as an address with
  // nothing behind it gives kVisaErrorBus.
  EXPECT_EQ(viIn16(session, kVisaA32, 0x10000, &v), kVisaErrorTimeout);
}

TEST_F(SimulatedCrate, IdentityRegistersIgnoreWritesButTheOffsetRegisterKeepsThem) {
  ASSERT_EQ(open("card 5 manufacturer=0xF5A model=0x940\n"), kVisaSuccess);
  const VisaBusAddress config = 0xC000 + 64 * 5;
  std::uint16_t v;
  // The write reports success although the register keeps its value, so a caller can't tell from
  // the status that it was ignored.
  EXPECT_EQ(viOut16(session, kVisaA16, config, 0x1234), kVisaSuccess);
  EXPECT_EQ(viOut16(session, kVisaA16, config + 6, 0x4321), kVisaSuccess);
  viIn16(session, kVisaA16, config, &v);
  // With no space= option the card is A16 only, so the id is 0x3000 | 0xF5A.
  EXPECT_EQ(v, 0x3F5A);
  viIn16(session, kVisaA16, config + 6, &v);
  EXPECT_EQ(v, 0x4321);
}

}  // namespace
