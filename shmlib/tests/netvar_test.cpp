// NetVar semantics within one process, against a real object broker.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "shmlib.h"
#include "torva/testing.h"

namespace {

// Members are destroyed in reverse order, so the broker stops before ns goes; keep ns declared
// first.
class NetVarTest : public ::testing::Test {
 protected:
  torva::testing::ScopedNamespace ns;
  torva::testing::Broker broker;
};

TEST_F(NetVarTest, FirstAssignCreatesZeroedVariable) {
  ASSERT_EQ(assignNetInt("fresh", 3, 1, 77), 0);
  // Filled with -1, so that a zero can come only from the read.
  int32_t v[5] = {-1, -1, -1, -1, -1};
  ASSERT_EQ(readNetInt("fresh", 0, 5, v), 0);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[3], 77);
  EXPECT_EQ(v[4], 0);
}

// Index and length against the slots of each view; a refused range changes nothing.
TEST_F(NetVarTest, RangesByType) {
  enum View { numeric, text };
  // A range fits when index + length is at most 504 for numbers (500 + 4 passes, 500 + 5 does not)
  // or 63 for texts (62 + 1 passes, 60 + 4 does not). The index must also name a slot: 504 is
  // refused even with length 0.
  struct Case {
    int index, length;
    View view;
    int expected;
  } cases[] = {
      {500, 4, numeric, 0}, {500, 5, numeric, -1}, {503, 1, numeric, 0}, {504, 0, numeric, -1},
      {-1, 1, numeric, -1}, {0, -1, numeric, -1},  {0, 504, numeric, 0}, {0, 0, numeric, 0},
      {62, 1, text, 0},     {63, 1, text, -1},     {60, 4, text, -1},    {0, 63, text, 0},
  };
  void* block = getNetVarMem("ranges");
  ASSERT_NE(block, nullptr);
  // The slots start 8 bytes into the block and fill 4032 bytes: 504 numbers of 8 bytes or 63 texts
  // of 64.
  char* slots = static_cast<char*>(block) + 8;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << "," << c.length << (c.view == text ? " text" : " int"));
    std::memset(slots, 0, 4032);
    int rc = c.view == text ? assignNetStringMem(block, c.index, c.length, "abc")
                            : assignNetIntMem(block, c.index, c.length, 5);
    EXPECT_EQ(rc, c.expected);
    int touched = 0;
    for (int i = 0; i < 4032; ++i) touched += slots[i] != 0;
    // The value 5 leaves one nonzero byte in each slot and "abc" three, so 63 texts give 189.
    EXPECT_EQ(touched, rc == 0 ? c.length * (c.view == text ? 3 : 1) : 0);
  }
  freeNetVarMem("ranges", block);
}

TEST_F(NetVarTest, IntRangeFillsExactlyTheSlots) {
  ASSERT_EQ(assignNetInt("fill", 500, 4, 42), 0);
  // Reading starts one slot early, at 499, to show that the slot before the range is untouched.
  int32_t v[5];
  ASSERT_EQ(readNetInt("fill", 499, 5, v), 0);
  EXPECT_EQ(v[0], 0);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(v[i], 42);
}

TEST_F(NetVarTest, NarrowTypesKeepTheRestOfTheSlot) {
  ASSERT_EQ(assignNetInt("narrow", 0, 2, 0x11223344), 0);
  // Narrow values replace just the low bytes of a slot: 'z' is 0x7A, so 0x11223344 becomes
  // 0x1122337A, and -2 as a short is 0xFFFE, giving 0x1122FFFE.
  ASSERT_EQ(assignNetChar("narrow", 0, 1, 'z'), 0);
  ASSERT_EQ(assignNetShort("narrow", 1, 1, int16_t(-2)), 0);
  int32_t v[2];
  ASSERT_EQ(readNetInt("narrow", 0, 2, v), 0);
  EXPECT_EQ(uint32_t(v[0]), 0x1122337Au);
  EXPECT_EQ(uint32_t(v[1]), 0x1122FFFEu);
  char c;
  ASSERT_EQ(readNetChar("narrow", 0, 1, &c), 0);
  EXPECT_EQ(c, 'z');
}

TEST_F(NetVarTest, FloatingPointRoundTrips) {
  ASSERT_EQ(assignNetFloat("fp", 0, 2, 1.25f), 0);
  // Too small for a float, which would turn it into zero, so it comes back only if kept as a
  // double.
  ASSERT_EQ(assignNetDouble("fp", 2, 1, -3.0e-300), 0);
  float f[2];
  double d;
  ASSERT_EQ(readNetFloat("fp", 0, 2, f), 0);
  ASSERT_EQ(readNetDouble("fp", 2, 1, &d), 0);
  EXPECT_EQ(f[0], 1.25f);
  EXPECT_EQ(f[1], 1.25f);
  EXPECT_EQ(d, -3.0e-300);
}

TEST_F(NetVarTest, TextsAreCutAt63AndReadPacked) {
  std::string hundred(100, 'x');
  ASSERT_EQ(assignNetString("texts", 0, 1, hundred.c_str()), 0);
  ASSERT_EQ(assignNetString("texts", 1, 1, "ab"), 0);
  ASSERT_EQ(assignNetString("texts", 2, 1, ""), 0);
  char out[64 * 3];
  // The # marks bytes the read leaves alone. The first text and its zero fill bytes 0 to 63, "ab"
  // and its zero 64 to 66, and the empty text is the single zero at 67.
  std::memset(out, '#', sizeof out);
  ASSERT_EQ(readNetString("texts", 0, 3, out), 0);
  EXPECT_EQ(std::string(out), std::string(63, 'x'));
  EXPECT_EQ(std::string(out + 64), "ab");
  EXPECT_EQ(out[67], '\0');  // the empty third text right after "ab"
  EXPECT_EQ(out[68], '#');
}

TEST_F(NetVarTest, PointerAccessSeesGuardedWrites) {
  int32_t* slots = getNetIntMem("pointer");
  ASSERT_NE(slots, nullptr);
  ASSERT_EQ(assignNetInt("pointer", 7, 1, 1234), 0);
  EXPECT_EQ(slots[14], 1234);  // 8-byte slots: slot 7 starts at int 14
  char* text = getNetStringMem("pointer-text");
  ASSERT_EQ(assignNetString("pointer-text", 1, 1, "hello"), 0);
  EXPECT_STREQ(text + 64, "hello");
  ns.clearObjectsThisProgramKeeps();  // slots reached by pointer stay mapped for the program's life
}

TEST_F(NetVarTest, FreedBlockNoLongerClaims) {
  void* block = getNetVarMem("freed");
  // The name passed is not the block's own, yet the first call succeeds: the block alone decides.
  ASSERT_EQ(freeNetVarMem("ignored", block), 0);
  EXPECT_EQ(freeNetVarMem("ignored", block), -1);
}

TEST_F(NetVarTest, TraceLinesWhenSwitchedOn) {
  testing::internal::CaptureStdout();
  // The trace goes to standard output, so the capture starts first. Index 600 lies past the last
  // slot, 503, which brings out the refusal lines.
  TraceNetVar = 1;
  assignNetInt("traced", 600, 1, 1);
  TraceNetVar = 0;
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("assignNetVarMem: index (600) out of range.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("getNetVar: calling OpenFileMapping NetVarInfo_traced.\n"), std::string::npos);
  EXPECT_NE(out.find("assignNetVar: returning -1.\n"), std::string::npos);
}

// Addresses show as "0x" and their hex digits, once.
TEST_F(NetVarTest, TracedAddressesCarryOneHexPrefix) {
  void* block = getNetVarMem("traced-address");
  ASSERT_NE(block, nullptr);
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(block));
  testing::internal::CaptureStdout();
  TraceNetVar = 1;
  // The block was mapped before tracing began, so the lines come from this assign alone; 42 shows
  // as 0x2a.
  assignNetIntMem(block, 0, 1, 42);
  TraceNetVar = 0;
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(std::string("assignNetVarMem: ") + hex + " index=0 length=1 value=0x2a type="),
            std::string::npos) << out;
  EXPECT_NE(out.find(std::string("claimNetVar: ") + hex + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find(std::string("postNetVar: ") + hex + "\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("0x0x"), std::string::npos) << out;
  EXPECT_EQ(freeNetVarMem("traced-address", block), 0);
}

}  // namespace
