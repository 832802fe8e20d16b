// Init at a database rebuild: given the previous record of the same register,
// a class leaves the module alone when every compared field is unchanged and
// takes the shadow over; when one compared field differs it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "plugin_harness.h"

namespace torva::classes::testing {
namespace {

// Each table entry below writes a value that differs from its own -i value, such as 0x22 (34)
// against -i0x10 (16). After a rebuild the shown text can therefore only come from the old
// record's shadow, not from a fresh start at the initial value. Keep the two apart when adding a
// class.
struct ShadowClass {
  const char* cls;
  const char* attributes;  // of the previous register
  const char* written;     // what was written to it before the rebuild
  const char* shown;       // what Read shows of that write
};

// The range maps 0 to 0xff onto 0 to 255 V, one volt a count, so 0x22 reads back as 34 V.
const ShadowClass kAnalogOut{"kAnalogOut",
                             "-s1 -c1 -a0x100 -z0x10 -o0x4 -w16 -pwo -q -uV -d0 "
                             "-r0:0V,0xff:255V -i0x10",
                             "0x22", "34 V"};
const ShadowClass kTiming{"kTiming", "-s1 -o0x10 -q -us -d0 -r0:0s,0xff:255s -i0x10", "0x22",
                          "34 s"};
// Two ranges are given, and with -I0 the expected text follows -r: 0x22 is 34 V there, where -R
// would make it 68 V.
const ShadowClass kScaled{"kScaled",
                          "-s1 -c1 -a0x100 -z0x10 -o0x4 -g0x6 -b2 -q -uV -d0 "
                          "-r0:0V,0xff:255V -R0:0V,0xff:510V -I0 -i16V",
                          "0x22", "34 V"};

const ShadowClass kBitField{"kBitField",
                            "-s1 -c1 -a0x100 -z0x10 -o0x4 -O0x8 -w16 -pwo -b4 -l4 -i0x3", "0x5",
                            "0x5"};
// Read is expected to pad to four hex digits, hence 0x0034 for a written 0x34.
const ShadowClass kSpecSlot{"kSpecSlot", "-s1 -c1 -a0x100 -z0x10 -o0x4 -O0x8 -w3 -i0x12", "0x34",
                            "0x0034"};
const ShadowClass kWord16{"kWord16", "-s1 -o0x4 -w16 -pwo -b4 -l4 -i0x3", "0x5", "0x5"};
// The attributes give two thresholds but Read lists 26, 10 to 250 in tens and then 255, so this
// text also pins the values the class supplies itself.
const ShadowClass kLimit{"kLimit", "-s1 -o0x20 -t10,20 -i2", "5",
                         "5 -t10,20,30,40,50,60,70,80,90,100,110,120,130,140,150,160,170,180,"
                         "190,200,210,220,230,240,250,255"};
const ShadowClass kFlipBit{"kFlipBit", "-s1 -c1 -o0x20 -pwo -w16 -va16 -x0 -y1 -z0 -i0", "1",
                           "1"};

struct TakeOverCase {
  // Points at one of the tables above, which live as long as the process, so cases can be copied
  // freely.
  const ShadowClass* shadowClass;
  // Appended after the base attributes, so a repeated option takes its later value: "-s1 ... -s2"
  // ends up in slot 2. An empty change describes the same register again.
  const char* change;  // options applied on top for the new record
  bool writes;
};

// googletest finds this by the type's namespace and uses it to name the parameter in a failure;
// without it the struct would be printed as raw bytes.
void PrintTo(const TakeOverCase& c, std::ostream* out) {
  *out << c.shadowClass->cls << " \"" << c.change << "\"";
}

class InitTakeOver : public ::testing::TestWithParam<TakeOverCase> {};

TEST_P(InitTakeOver, WritesOnlyWhenAComparedFieldDiffers) {
  const TakeOverCase& c = GetParam();
  const ShadowClass& sc = *c.shadowClass;
  // The bus is shared by the whole test process, so whatever an earlier case left on it has to go
  // first.
  fakeBus().reset();
  Register previous(classLibrary(sc.cls), sc.attributes);
  // If the old register fails to initialise or to take the write there is no shadow to judge by,
  // so the test stops here.
  ASSERT_EQ(previous.init(), 0);
  ASSERT_EQ(previous.write(sc.written), 0);
  Register next(classLibrary(sc.cls), std::string(sc.attributes) + " " + c.change);
  // Drops the calls made by the old register's Init and Write. Done between those and the new
  // Init, it leaves only the new register's own transfers to be counted.
  fakeBus().calls.clear();
  EXPECT_EQ(next.init(&previous), 0);
  // For a changed field only the presence of a transfer is checked, not its address or value.
  if (c.writes) {
    EXPECT_FALSE(fakeBus().transfers().empty());
  } else {
    EXPECT_TRUE(fakeBus().transfers().empty());
    // An Init that did nothing at all would also make no transfer; reading the old value through
    // the new record shows that the shadow was carried over.
    EXPECT_EQ(next.read(), sc.shown);
  }
}

// Each writing row changes a single option, so a failing row names the field whose comparison is
// wrong. The quiet rows alter or repeat options that are not compared. The range 0 to 0x1ff over 0
// to 511 V still gives one volt a count, so the expected 34 V holds for it too.
INSTANTIATE_TEST_SUITE_P(
    ValueClasses, InitTakeOver,
    ::testing::Values(
        TakeOverCase{&kAnalogOut, "", false}, TakeOverCase{&kAnalogOut, "-d0 -uV -pwo", false},
        TakeOverCase{&kAnalogOut, "-r0:0V,0x1ff:511V", false},
        TakeOverCase{&kAnalogOut, "-i0x11", true}, TakeOverCase{&kAnalogOut, "-s2", true},
        TakeOverCase{&kAnalogOut, "-c2", true}, TakeOverCase{&kAnalogOut, "-a0x200", true},
        TakeOverCase{&kAnalogOut, "-z0x20", true}, TakeOverCase{&kAnalogOut, "-o0x6", true},
        TakeOverCase{&kAnalogOut, "-w32", true},
        TakeOverCase{&kTiming, "", false}, TakeOverCase{&kTiming, "-d0 -r0:0s,0xff:255s", false},
        TakeOverCase{&kTiming, "-i0x11", true}, TakeOverCase{&kTiming, "-s2", true},
        TakeOverCase{&kTiming, "-o0x12", true},
        TakeOverCase{&kScaled, "", false}, TakeOverCase{&kScaled, "-r0:0V,0xff:255V", false},
        TakeOverCase{&kScaled, "-i17V", true}, TakeOverCase{&kScaled, "-I1", true},
        TakeOverCase{&kScaled, "-s2", true}, TakeOverCase{&kScaled, "-c2", true},
        TakeOverCase{&kScaled, "-a0x200", true}, TakeOverCase{&kScaled, "-z0x20", true},
        TakeOverCase{&kScaled, "-o0x6", true}, TakeOverCase{&kScaled, "-g0x8", true},
        TakeOverCase{&kScaled, "-G0x6", true}, TakeOverCase{&kScaled, "-b3", true}));

// The same scheme for the classes holding bits or small fields. The -l8 and -b8 rows of kSpecSlot
// set options its base attributes leave out, so going from unset to set must count as a difference
// as well.
INSTANTIATE_TEST_SUITE_P(
    FieldClasses, InitTakeOver,
    ::testing::Values(
        TakeOverCase{&kBitField, "", false}, TakeOverCase{&kBitField, "-g1 -N", false},
        TakeOverCase{&kBitField, "-i0x4", true}, TakeOverCase{&kBitField, "-s2", true},
        TakeOverCase{&kBitField, "-c2", true}, TakeOverCase{&kBitField, "-a0x200", true},
        TakeOverCase{&kBitField, "-z0x20", true}, TakeOverCase{&kBitField, "-o0x8", true},
        TakeOverCase{&kBitField, "-O0xa", true}, TakeOverCase{&kBitField, "-w32", true},
        TakeOverCase{&kBitField, "-l5", true}, TakeOverCase{&kBitField, "-b5", true},
        TakeOverCase{&kSpecSlot, "", false}, TakeOverCase{&kSpecSlot, "-pwo", false},
        TakeOverCase{&kSpecSlot, "-i0x13", true}, TakeOverCase{&kSpecSlot, "-s2", true},
        TakeOverCase{&kSpecSlot, "-c2", true}, TakeOverCase{&kSpecSlot, "-a0x200", true},
        TakeOverCase{&kSpecSlot, "-z0x20", true}, TakeOverCase{&kSpecSlot, "-o0x8", true},
        TakeOverCase{&kSpecSlot, "-O0xa", true}, TakeOverCase{&kSpecSlot, "-w1", true},
        TakeOverCase{&kSpecSlot, "-l8", true}, TakeOverCase{&kSpecSlot, "-b8", true},
        TakeOverCase{&kWord16, "", false}, TakeOverCase{&kWord16, "-fx", false},
        TakeOverCase{&kWord16, "-i4", true}, TakeOverCase{&kWord16, "-s2", true},
        TakeOverCase{&kWord16, "-o6", true}, TakeOverCase{&kWord16, "-w32", true},
        TakeOverCase{&kWord16, "-l5", true}, TakeOverCase{&kWord16, "-b5", true},
        TakeOverCase{&kLimit, "", false}, TakeOverCase{&kLimit, "-i3", true},
        TakeOverCase{&kLimit, "-s2", true}, TakeOverCase{&kLimit, "-o0x22", true},
        TakeOverCase{&kLimit, "-t10,21", true},
        TakeOverCase{&kFlipBit, "", false}, TakeOverCase{&kFlipBit, "-N", false},
        TakeOverCase{&kFlipBit, "-i1", true}, TakeOverCase{&kFlipBit, "-s2", true},
        TakeOverCase{&kFlipBit, "-c2", true}, TakeOverCase{&kFlipBit, "-o0x22", true},
        TakeOverCase{&kFlipBit, "-w32", true}, TakeOverCase{&kFlipBit, "-x2", true},
        TakeOverCase{&kFlipBit, "-y2", true}, TakeOverCase{&kFlipBit, "-z1", true},
        TakeOverCase{&kFlipBit, "-va24", true}));

// ParamServer frees an old record's block alone after a rebuild, so a text
// the record still holds after the new register's Init is never freed.
using OldRecordTexts = LoaderTest;

TEST_F(OldRecordTexts, AreFreedByInitWhetherTakenOverOrNot) {
  struct Case {
    const char* cls;
    const char* attributes;
    const char* moved;  // the same register in another slot
    const char* written;
    // Byte offsets into the record, tied to each class's layout and to 8-byte pointers: 0 and 8
    // are two adjacent pointers. They must follow any change of those records.
    std::vector<std::size_t> texts;  // offsets of the record's text pointers
  };
  const Case cases[] = {
      {"kDspBoot", "-s3 -m0 -iboot.dxe", "-s4", "other.dxe", {0, 8}},
      {"kCardBoot", "-s3 -m0 -iboot.ldr", "-s4", "other.ldr", {0, 8}},
      {"kFpgaLoad", "-s3 -o0x1000 -ilca.mcs", "-s4", "other.mcs", {0, 8}},
      {"kCodeLoad", "-s3 -o0x100 -icode.txt", "-s4", "other.txt", {0, 8}},
      {"kGateImage", "-s3 -itrigger.mcs", "-s4", "other.mcs", {0, 8}},
      {"kTableLoad", "-s3 -iSimple", "-s4", "Ignore-Opposite-Corner", {8}},
  };
  for (const Case& c : cases) {
    // Both outcomes of Init are tried, since the old texts must be let go of on either path.
    for (bool moved : {false, true}) {
      SCOPED_TRACE(std::string(c.cls) + (moved ? " moved" : " in place"));
      Register previous(classLibrary(c.cls), c.attributes);
      Register next(classLibrary(c.cls), std::string(c.attributes) + " " + (moved ? c.moved : ""));
      ::testing::internal::CaptureStdout();
      previous.write(c.written);  // leaves a text behind, loaded or not
      // The results of this call and of the write are ignored, because the test creates none of
      // the named files and only the state of the old record matters.
      next.init(&previous);
      ::testing::internal::GetCapturedStdout();
      for (std::size_t offset : c.texts) {
        const auto& bytes = previous.bytes();
        // A pointer counts as released when all its bytes are zero. This sees the cleared pointer,
        // not the freeing itself.
        EXPECT_TRUE(std::all_of(bytes.begin() + offset, bytes.begin() + offset + sizeof(char*),
                                [](unsigned char b) { return b == 0; }))
            << "a text left at offset " << offset;
      }
    }
  }
}

}  // namespace
}  // namespace torva::classes::testing
