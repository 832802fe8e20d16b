// kBitField, kSpecSlot, kWord16, kLimit, kFlipBit, kQueuePort, kDrain and
// kLocator against the recording vxi.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "plugin_harness.h"

namespace torva::classes::testing {
namespace {

// Checks the register classes by the exact bus calls they make and the texts they return. The
// table part runs one scenario per WriteCase: preset the registers, apply the attributes, write
// once, compare the recorded calls, then read back. The FieldClasses tests cover what one write
// cannot show, such as Init, attribute texts, bus failures and reads that depend on earlier ones.
// Both parts share one fake bus, so it has to be reset before each test, or recorded calls and
// injected failures would carry over.
struct Preset {
  Space space;
  int slot;
  int offset;  // card offset (offset | channel << 8), or configuration offset
  uint32_t value;
};

// One Write to a register set up by its attributes over given register
// contents: the result, every bus call the Write makes, and what Read shows
// afterwards (nullopt: Read fails).
struct WriteCase {
  const char* name;
  const char* cls;
  const char* attributes;
  // Register contents before the write. A register not listed here reads 0.
  std::vector<Preset> before;
  const char* value;
  // The return value of Write: 0 for success, -1 for a refusal or a bus failure.
  int result;
  // The complete list in order, reads of a read-modify-write and vxiGoing checks included. An
  // empty list states that the write was refused before it touched the bus.
  std::vector<BusCall> calls;
  std::optional<std::string> shown;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// WriteCase; without it a failing case would be printed as raw bytes.
void PrintTo(const WriteCase& c, std::ostream* out) {
  *out << c.cls << " \"" << c.attributes << "\" write \"" << c.value << "\"";
}

class FieldWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(FieldWrites, BusCallsAndReadBack) {
  const WriteCase& c = GetParam();
  FakeBus& bus = fakeBus();
  bus.reset();
  // Stored straight into the map, so the presets do not appear among the recorded calls.
  for (const Preset& p : c.before) bus.registers[{p.space, p.slot, p.offset}] = p.value;
  Register r(classLibrary(c.cls));
  // Nothing after this would mean anything for a register whose attributes were refused, so the
  // case ends here.
  ASSERT_EQ(r.wtAttr(c.attributes), 0);
  EXPECT_EQ(r.write(c.value), c.result);
  // Compared before the read below, which may go to the bus itself and would add its own calls to
  // the list.
  EXPECT_EQ(bus.calls, c.calls);
  EXPECT_EQ(r.read(), c.shown);
}

// Presets in this space are keyed by offset | channel << 8, so 0x234 is channel 2, offset 0x34.
constexpr Space M = Space::memory;
// Presets in this space are keyed by the A16 offset alone; an access outside 0-63 fails but is
// still recorded.
constexpr Space C = Space::config;

// In BitFieldMerge the field is bits 4-7: 0x1234 without 0x00F0 is 0x1204, and 0xF shifted by 4
// makes it 0x12F4. BitFieldNoInhibit addresses 0x1000 + 2 * 0x40 + 0x10 = 0x1090 and passes
// channel 0, the channel being already in the offset. kLimit writes step 3 of 50 as 150; the raw
// 0x90, which is 144, reads back as step 3, the first one not below it. Step 0 and raws that are
// too large end at 255. FlipBitReset strobes bit 1, giving 0x2.
INSTANTIATE_TEST_SUITE_P(
    Classes, FieldWrites,
    ::testing::Values(
        // kBitField: read-modify-write keeps the bits outside the field.
        WriteCase{"BitFieldMerge", "kBitField", "-s1 -o0x10 -w16 -prw -b4 -l4", {{M, 1, 0x10, 0x1234}},
                  "0xF", 0, {memoryRead(1, 0x10, 16, 0x1234), memoryWrite(1, 0x10, 16, 0x12F4)},
                  "0xf"},
        WriteCase{"BitFieldInverted", "kBitField", "-s1 -o0x10 -w16 -prw -g1", {}, "0x00FF", 0,
                  {memoryWrite(1, 0x10, 16, 0xFF00)}, "0x00ff"},
        WriteCase{"BitFieldWholeWord", "kBitField", "-s1 -o0x10 -w32 -prw -l32 -b0",
                  {{M, 1, 0x10, 0xFFFFFFFF}}, "0x12345678", 0,
                  {memoryRead(1, 0x10, 32, 0xFFFFFFFF), memoryWrite(1, 0x10, 32, 0x12345678)},
                  "0x12345678"},
        WriteCase{"BitFieldWriteOnly", "kBitField", "-s1 -o0x10 -w16 -pwo -b8 -l8 -fd",
                  {{M, 1, 0x10, 0x1234}}, "90", 0, {memoryWrite(1, 0x10, 16, 0x5A00)}, "90"},
        WriteCase{"BitFieldNoInhibit", "kBitField", "-s1 -c2 -z0x40 -a0x1000 -o0x10 -w16 -pwo -N",
                  {}, "7", 0, {{"vxiWriteNI", 1, 0, 0x1090, 16, 7}}, "0x0007"},
        WriteCase{"BitFieldSplitOffsets", "kBitField", "-s1 -o0x10 -O0x14 -w16 -prw -b0 -l8",
                  {{M, 1, 0x14, 0xAB00}}, "0x12", 0,
                  {memoryRead(1, 0x14, 16, 0xAB00), memoryWrite(1, 0x10, 16, 0xAB12)}, "0x00"},
        WriteCase{"BitFieldEmptyField", "kBitField", "-s1 -o0x10 -w16 -prw -b4 -l0",
                  {{M, 1, 0x10, 0x1234}}, "0xF", 0,
                  {memoryRead(1, 0x10, 16, 0x1234), memoryWrite(1, 0x10, 16, 0x1234)}, "0x0000"},
        WriteCase{"BitFieldReadOnly", "kBitField", "-s1 -o0x10 -w16 -pro", {{M, 1, 0x10, 0x42}}, "1",
                  -1, {}, "0x0042"},
        WriteCase{"BitFieldNotANumber", "kBitField", "-s1 -o0x10 -w16 -pwo -b4 -l4",
                  {{M, 1, 0x10, 0x1234}}, "on", -1, {}, "0x0"},
        // kSpecSlot: numbers or parameter names, bits 16-31 after -s.
        WriteCase{"SpecSlotName", "kSpecSlot", "-s3 -w3", {}, "Ge12.CO.q2", 0,
                  {memoryWrite(3, 0, 32, 0x830C0000)}, "0x830c"},
        WriteCase{"SpecSlotNumber", "kSpecSlot", "-s3 -w3 -c1 -a0x20 -z0x8 -o0x4", {}, " 0x1234\n",
                  0, {memoryWrite(3, 0x2c, 32, 0x12340000)}, "0x1234"},
        WriteCase{"SpecSlotMerge", "kSpecSlot", "-s3 -w3 -o0x20 -O0x24 -prw", {{M, 3, 0x24, 0xFFFF}},
                  "5", 0, {memoryRead(3, 0x24, 32, 0xFFFF), memoryWrite(3, 0x20, 32, 0x0005FFFF)},
                  "0x0000"},
        WriteCase{"SpecSlotLowField", "kSpecSlot", "-s3 -w1 -prw -b0 -l8 -o0x10",
                  {{M, 3, 0x10, 0xAB12}}, "0x34", 0,
                  {memoryRead(3, 0x10, 16, 0xAB12), memoryWrite(3, 0x10, 16, 0xAB34)}, "0x0034"},
        WriteCase{"SpecSlotUnknownName", "kSpecSlot", "-s3 -w3", {}, "Xyz1.Energy", -1, {},
                  "0x0000"},
        WriteCase{"SpecSlotNoSpectrum", "kSpecSlot", "-s3 -w3", {}, " -1", 0,
                  {memoryWrite(3, 0, 32, 0xFFFF0000)}, "0xffff"},
        // kWord16: the same scheme in the A16 configuration registers.
        WriteCase{"Word16Merge", "kWord16", "-s2 -o0x04 -w16 -prw -b4 -l4", {{C, 2, 0x04, 0x1234}},
                  "0xF", 0, {shortRead(2, 4, 16, 0x1234), shortWrite(2, 4, 16, 0x12F4)}, "0xf"},
        WriteCase{"Word16WriteOnly", "kWord16", "-s2 -o0x06 -w16 -pwo -fd", {}, "513", 0,
                  {shortWrite(2, 6, 16, 513)}, "513"},
        WriteCase{"Word16ReadOnly", "kWord16", "-s2 -o0x00 -w16 -pro", {{C, 2, 0, 0xCFFF}}, "1", -1,
                  {}, "0xcfff"},
        WriteCase{"Word16Offset64", "kWord16", "-s2 -o64 -w16 -pwo", {}, "1", -1,
                  {shortWrite(2, 64, 16, 1)}, "0x0001"},
        // kLimit: steps and raws through the step table.
        WriteCase{"LimitStep", "kLimit", "-s1 -o0x20 -t50", {}, "3", 0,
                  {memoryWrite(1, 0x20, 16, 150)}, "3 -t50,100,150,200,250,255"},
        WriteCase{"LimitRaw", "kLimit", "-s1 -o0x20 -t50", {}, "0x90", 0,
                  {memoryWrite(1, 0x20, 16, 0x90)}, "3 -t50,100,150,200,250,255"},
        WriteCase{"LimitStepZero", "kLimit", "-s1 -o0x20 -t50", {}, "0", 0,
                  {memoryWrite(1, 0x20, 16, 255)}, "6 -t50,100,150,200,250,255"},
        WriteCase{"LimitNewTable", "kLimit", "-s1 -o0x20 -t50", {}, "7 -t5,10", 0,
                  {memoryWrite(1, 0x20, 16, 35)},
                  "7 -t5,10,15,20,25,30,35,40,45,50,55,60,65,70,75,80,85,90,95,100,105,110,115,"
                  "120,125,130,135,140,145,150,155,160,165,170,175,180,185,190,195,200"},
        WriteCase{"LimitKeepsTable", "kLimit", "-s1 -o0x20 -t50", {}, "5", 0,
                  {memoryWrite(1, 0x20, 16, 250)}, "5 -t50,100,150,200,250,255"},
        WriteCase{"LimitLargeRaw", "kLimit", "-s1 -o0x20 -t50", {}, "0x80000000", 0,
                  {memoryWrite(1, 0x20, 16, 255)}, "6 -t50,100,150,200,250,255"},
        WriteCase{"LimitNegativeStep", "kLimit", "-s1 -o0x20 -t50", {}, "-1", -1, {},
                  "0 -t50,100,150,200,250,255"},
        WriteCase{"LimitTableOnly", "kLimit", "-s1 -o0x20 -t50", {}, "-t5", -1, {},
                  "0 -t50,100,150,200,250,255"},
        WriteCase{"LimitNoNumber", "kLimit", "-s1 -o0x20 -t50", {}, "x -t5", -1, {},
                  "0 -t50,100,150,200,250,255"},
        // kFlipBit: set and reset strobes, the state read from a status bit.
        WriteCase{"FlipBitSet", "kFlipBit", "-s1 -o0x20 -prw -w16 -va16 -x2 -y1 -z2", {}, "1", 0,
                  {shortWrite(1, 0x20, 16, 0x4)}, "1"},
        WriteCase{"FlipBitReset", "kFlipBit", "-s1 -o0x20 -pwo -w16 -va16 -x0 -y1 -z2", {}, "0", 0,
                  {shortWrite(1, 0x20, 16, 0x2)}, "0"},
        WriteCase{"FlipBitAnyNonZero", "kFlipBit", "-s1 -o0x20 -pwo -w16 -va16 -x0 -y1 -z2", {},
                  "5", 0, {shortWrite(1, 0x20, 16, 0x1)}, "1"},
        WriteCase{"FlipBitA24", "kFlipBit", "-s1 -o0x234 -prw -w32 -va24 -x31 -y1 -z31", {}, "1",
                  0, {{"vxiWrite", 1, 2, 0x34, 32, 0x80000000}}, "1"},
        WriteCase{"FlipBitReadClear", "kFlipBit", "-s1 -o0x20 -prc -w16 -va16 -x0 -y1 -z0", {}, "1",
                  0, {shortWrite(1, 0x20, 16, 0x1)}, "1"},
        WriteCase{"FlipBitReadOnly", "kFlipBit", "-s1 -o0x20 -pro -w16 -va16 -x0 -y1 -z2",
                  {{C, 1, 0x20, 0x4}}, "1", -1, {}, "1"},
        WriteCase{"FlipBitNotANumber", "kFlipBit", "-s1 -o0x20 -prw -w16 -va16 -x0 -y1 -z2",
                  {{C, 1, 0x20, 0x4}}, "up", -1, {}, "1"},
        // kQueuePort: raw words at a port, by channel and offset.
        WriteCase{"QueuePortChannel", "kQueuePort", "-s2 -o0x300 -w32 -prw -fx", {}, "0x1234", 0,
                  {{"vxiGoing", 2, 0, 0, 0, 0}, {"vxiWrite", 2, 3, 0, 32, 0x1234}}, "0x00001234"},
        WriteCase{"QueuePortWriteOnly", "kQueuePort", "-s2 -o0xd0 -w32 -pwo -fx", {}, "-2", 0,
                  {{"vxiGoing", 2, 0, 0, 0, 0}, {"vxiWrite", 2, 0, 0xd0, 32, 0xFFFFFFFE}},
                  std::nullopt},
        WriteCase{"QueuePortReadOnly", "kQueuePort", "-s2 -o0xd4 -w32 -pro -fx",
                  {{M, 2, 0xd4, 77}}, "1", -1, {}, "0x0000004d"},
        WriteCase{"QueuePortNoNumber", "kQueuePort", "-s2 -o0xd0 -w32 -pwo -fx", {}, "data", 0,
                  {{"vxiGoing", 2, 0, 0, 0, 0}, {"vxiWrite", 2, 0, 0xd0, 32, 0}}, std::nullopt}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

class FieldClasses : public ::testing::Test {
 protected:
  // The fake bus lives as long as the process, so failing registers, a busy slot or queued reads
  // from an earlier test would otherwise still apply.
  void SetUp() override { fakeBus().reset(); }
  FakeBus& bus() { return fakeBus(); }
  // Does not reset the bus, so a test may preset registers before or after making its register,
  // and may hold several registers at once.
  Register reg(const char* cls, const std::string& attributes) {
    Register r(classLibrary(cls));
    EXPECT_EQ(r.wtAttr(attributes), 0) << cls << " " << attributes;
    return r;
  }
};

TEST_F(FieldClasses, ReadClearAccumulatesUntilWritten) {
  Register r = reg("kBitField", "-s1 -o0x10 -w16 -prc -b0 -l4 -fd");
  // Three reads of a register that clears itself when read: each returns only the bits set since
  // the last one. The class has to collect them, so the second read shows 0x1 | 0x2 = 3.
  bus().queuedReads[{Space::memory, 1, 0x10}] = {0x1, 0x2, 0x4};
  EXPECT_EQ(r.read(), "1");
  EXPECT_EQ(r.read(), "3");
  bus().calls.clear();
  // For a read-clear register a write only empties the collected bits: the text is not looked at
  // and the bus is not used. The next read therefore shows 4 and not 7.
  EXPECT_EQ(r.write("whatever"), 0);
  EXPECT_TRUE(bus().calls.empty());
  EXPECT_EQ(r.read(), "4");
}

TEST_F(FieldClasses, BitFieldInitKeepsTheOtherBitsOfAnInvertedRegister) {
  // The module holds 0x00FF; inverted that reads 0xFF00. Init puts 3 into
  // bits 4-7 and leaves every other bit of the module as it was.
  Register r = reg("kBitField", "-s1 -o0x10 -w16 -prw -g1 -b4 -l4 -i0x3");
  bus().registers[{Space::memory, 1, 0x10}] = 0x00FF;
  EXPECT_EQ(r.init(), 0);
  // The inverted value 0xFF00 with 3 in bits 4-7 is 0xFF30, and inverting it back gives 0x00CF.
  // Merging without the inversion would give 0x003F and change the field to the wrong sense.
  EXPECT_EQ(bus().calls, (std::vector{memoryRead(1, 0x10, 16, 0x00FF),
                                      memoryWrite(1, 0x10, 16, 0x00CF)}));
  EXPECT_EQ(r.read(), "0x3");
}

TEST_F(FieldClasses, InitRefusals) {
  struct Case {
    const char* cls;
    const char* attributes;
    int result;
  };
  // None of these may reach the bus, whether Init returns -1 or 0. The 0 of kQueuePort and kDrain
  // means that they have nothing to initialise, and a read-clear kBitField only empties its
  // collected bits, whereas a read-clear kFlipBit refuses.
  const Case cases[] = {
      {"kBitField", "-s1 -o0x10 -w16 -prw", -1},          // no initial value
      {"kBitField", "-s1 -o0x10 -w16 -pro -i1", -1},      // read-only
      {"kBitField", "-s1 -o0x10 -w16 -prc -i1", 0},       // clears, no bus
      {"kWord16", "-s1 -o0x10 -w16 -prw", -1},
      {"kWord16", "-s1 -o0x10 -w16 -pro -i1", -1},
      {"kFlipBit", "-s1 -o0x10 -w16 -prc -i1 -va16", -1},
      {"kFlipBit", "-s1 -o0x10 -w16 -prw -va16", -1},
      {"kLimit", "-s1 -o0x10 -t10 -i-2", -1},
      {"kLocator", "-s1", -1},
      {"kQueuePort", "-s1 -o0x10 -w16 -prw", 0},
      {"kDrain", "-s1 -o0x10 -e0x14 -b3", 0},
  };
  for (const Case& c : cases) {
    Register r = reg(c.cls, c.attributes);
    // Leaves only the calls of Init in the record.
    bus().calls.clear();
    EXPECT_EQ(r.init(), c.result) << c.cls << " " << c.attributes;
    EXPECT_TRUE(bus().calls.empty()) << c.cls << " " << c.attributes;
  }
  // kSpecSlot initialises even without an initial value: index 0.
  Register slot = reg("kSpecSlot", "-s3 -w3 -o0x8");
  EXPECT_EQ(slot.init(), 0);
  // Without -prw there is no read first: the whole 32-bit word is written.
  EXPECT_EQ(bus().calls, std::vector{memoryWrite(3, 8, 32, 0)});
}

TEST_F(FieldClasses, AttributeTexts) {
  struct Case {
    const char* cls;
    const char* attributes;
    const char* printed;
  };
  // What is not given is shown with its default: -z as 0x0100, and -O as the same offset as -o.
  // Offsets with a channel in them are split, so 0x234 becomes -c2 -o0x34. An initial value in
  // hexadecimal has one digit for every four bits of the field, so 0x2a in 12 bits is 0x02a. The
  // kLimit table goes on by its last step, 10 here, and ends with 255.
  const Case cases[] = {
      {"kBitField", "-s2 -c1 -a0x100 -z0x40 -o0x10 -w16 -prw -b4 -l4 -fd -i9",
       "-s2 -c1 -a0x000100 -z0x0040 -o0x000010 -O0x000010 -w16 -g0 -prw -l4 -b4 -fd -i9"},
      {"kBitField", "-s2 -o0x10 -O0x14 -w16 -g1 -pro -l12 -b0 -fx -i0x2a -N",
       "-s2 -c0 -a0x000000 -z0x0100 -o0x000010 -O0x000014 -w16 -g1 -pro -l12 -b0 -fx -i0x02a -N"},
      {"kBitField", "-s2 -o0x10 -w32 -prc",
       "-s2 -c0 -a0x000000 -z0x0100 -o0x000010 -O0x000010 -w32 -g0 -prc -l0 -b0 -fx"},
      {"kSpecSlot", "-s3 -w3 -o0x2c8 -O0x298 -prw -l16 -b0 -iGe12.CO.q2",
       "-s3 -c0 -a0x000000 -z0x0100 -o0x0002c8 -O0x000298 -w32 -prw -l16 -b0 -i0x830c"},
      {"kWord16", "-s4 -o0x06 -w16 -pro -fd", "-s4 -o0x06 -w16 -pro -l0 -b0 -fd"},
      {"kWord16", "-s4 -o0x06 -w16 -pro", "-s4 -o0x06 -w16 -pro -l0 -b0 -fx"},
      {"kWord16", "-s4 -o0x06 -w16 -pwo -b8 -l8 -i0x12", "-s4 -o0x06 -w16 -pwo -l8 -b8 -fx -i0x12"},
      {"kWord16", "-s4 -o0x06 -w16 -pwo -fd -i18", "-s4 -o0x06 -w16 -pwo -l0 -b0 -fd -i18"},
      {"kLimit", "-s1 -o0x120 -t10,20 -i23",
       "-s1 -o0x120 -t10,20,30,40,50,60,70,80,90,100,110,120,130,140,150,160,170,180,190,200,"
       "210,220,230,240,250,255 -i23"},
      {"kFlipBit", "-s1 -c0 -o0x20 -prw -w16 -va16 -x12 -y4 -z12 -i0",
       "-s1 -c0 -o0x20 -w16 -prw  -x12 -y4 -z12 -i0 -vA16"},
      {"kFlipBit", "-s1 -o0x234 -pwo -w32 -vA24 -x1 -y2 -z3 -N",
       "-s1 -c2 -o0x34 -w32 -pwo  -x1 -y2 -z3 -vA24 -N"},
      {"kQueuePort", "-s2 -o0x304 -w32 -prw -fx", "-s2 -c3 -o0x04 -w32 -prw -fx"},
      {"kQueuePort", "-s2 -c0 -o0x14 -w16 -pwo -fd -b0  -l4", "-s2 -c0 -o0x14 -w16 -pwo -fd"},
      {"kDrain", "-s5 -o0x3c -e0x38 -b15", "-s5 -o0x3c -e0x38 -b15"},
      {"kLocator", "-s7 -o0x10", "-s7"},
  };
  for (const Case& c : cases) {
    Register r = reg(c.cls, c.attributes);
    auto printed = r.rdAttr();
    EXPECT_EQ(printed, c.printed) << c.cls;
    // And the text sets a register that prints the same text again.
    Register again(classLibrary(c.cls));
    EXPECT_EQ(again.wtAttr(*printed), 0) << *printed;
    // Equal texts show that the printed form, defaults included, loses nothing that is printed.
    EXPECT_EQ(again.rdAttr(), printed);
  }
}

TEST_F(FieldClasses, BadAttributeValues) {
  struct Case {
    const char* cls;
    const char* attributes;
  };
  // Many of these lie one past a limit: bit 32, length 33, slot 13, channel 17, offset 4097. For
  // kWord16 the limit is 64, which is accepted as an attribute although the bus then refuses the
  // access. The channel 0x1000011 is 17 in its low 24 bits and so is refused as well.
  const Case cases[] = {
      {"kBitField", "-s1 -g2"},   {"kBitField", "-s1 -fo"},  {"kBitField", "-s1 -b32"},
      {"kBitField", "-s1 -l33"},  {"kBitField", "-s1 -pxx"}, {"kBitField", "-s1 -i"},
      {"kSpecSlot", "-s1 -w8"},   {"kSpecSlot", "-s1 -iNope.Name"},
      {"kWord16", "-s1 -o65"},    {"kWord16", "-s1 -prc"},   {"kLimit", "-s13"},
      {"kLimit", "-s1 -t,"},      {"kFlipBit", "-s1 -v16"},  {"kFlipBit", "-s1 -c17"},
      {"kFlipBit", "-s1 -o4097"}, {"kFlipBit", "-s1 -x32"},  {"kQueuePort", "-s1 -prc"},
      {"kQueuePort", "-s1 -c0x1000011"},                     {"kDrain", "-s1 -e4097"},
      {"kDrain", "-s1 -b32"},     {"kLocator", "-s13"},
  };
  for (const Case& c : cases) {
    Register r(classLibrary(c.cls));
    EXPECT_EQ(r.wtAttr(c.attributes), -1) << c.cls << " " << c.attributes;
  }
  // The letters' either case, and kBitField's capital O as its own letter.
  Register r(classLibrary("kBitField"));
  EXPECT_EQ(r.wtAttr("-S1 -W16 -P rw -o0x10 -O0x20 -B4 -L4 -FD -I3 -n"), 0);
  EXPECT_EQ(r.rdAttr(), "-s1 -c0 -a0x000000 -z0x0100 -o0x000010 -O0x000020 -w16 -g0 -prw -l4 "
                        "-b4 -fd -i3 -N");
  // The channel limit looks at the low 24 bits only.
  Register flip(classLibrary("kFlipBit"));
  // The low 24 bits of 0x1000010 are 0x10, which is channel 16, the highest one accepted.
  EXPECT_EQ(flip.wtAttr("-s1 -c0x1000010"), 0);
  EXPECT_EQ(flip.rdAttr()->substr(0, 8), "-s1 -c16");
}

TEST_F(FieldClasses, BusFailuresFailTheCall) {
  struct Case {
    const char* cls;
    const char* attributes;
    RegisterKey failing;
  };
  // The -i1 matters: without it kBitField, kWord16 and kFlipBit refuse Init before any access, and
  // the -1 would say nothing about the bus. Each key must name the space the class really uses,
  // configuration for kWord16 and memory for kFlipBit with -va24.
  const Case cases[] = {
      {"kBitField", "-s1 -o0x10 -w16 -prw -b4 -l4 -i1", {Space::memory, 1, 0x10}},
      {"kSpecSlot", "-s1 -o0x10 -w16 -prw -b4 -l4 -i1", {Space::memory, 1, 0x10}},
      {"kWord16", "-s1 -o0x10 -w16 -prw -b4 -l4 -i1", {Space::config, 1, 0x10}},
      {"kFlipBit", "-s1 -o0x10 -w16 -prw -va24 -i1", {Space::memory, 1, 0x10}},
      {"kLimit", "-s1 -o0x10 -t10 -i1", {Space::memory, 1, 0x10}},
  };
  for (const Case& c : cases) {
    // Needed for each case, since the failing register of the case before would stay in the set.
    bus().reset();
    bus().failing.insert(c.failing);
    Register r = reg(c.cls, c.attributes);
    EXPECT_EQ(r.init(), -1) << c.cls;
    EXPECT_EQ(r.write("1"), -1) << c.cls;
  }
}

TEST_F(FieldClasses, QueuePortRefusedWhileGoing) {
  Register r = reg("kQueuePort", "-s2 -o0x10 -w16 -prw -fd");
  bus().registers[{Space::memory, 2, 0x10}] = 300;
  // Succeeds while the slot is idle, so the refusals that follow come from the busy slot alone.
  EXPECT_EQ(r.read(), "300");
  bus().goingSlot = 2;
  bus().calls.clear();
  EXPECT_EQ(r.read(), std::nullopt);
  EXPECT_EQ(r.write("1"), -1);
  // The busy check is itself a recorded call, so transfers(), which leaves vxiGoing out, is used
  // here instead of calls.
  EXPECT_TRUE(bus().transfers().empty());
  // Slot 3 is not busy, so this read fails because the port is write-only.
  Register wo = reg("kQueuePort", "-s3 -o0x10 -w16 -pwo");
  EXPECT_EQ(wo.read(), std::nullopt);
}

TEST_F(FieldClasses, FlipBitReadsTheStatusBit) {
  Register a16 = reg("kFlipBit", "-s1 -o0x20 -prw -w16 -va16 -x0 -y1 -z2");
  bus().registers[{Space::config, 1, 0x20}] = 0x4;
  EXPECT_EQ(a16.read(), "1");
  // Bits 0 and 1 are set but the status bit 2 is clear, so the strobe bits given by -x and -y have
  // no part in the state.
  bus().registers[{Space::config, 1, 0x20}] = 0x3;
  EXPECT_EQ(a16.read(), "0");
  Register a24 = reg("kFlipBit", "-s1 -o0x234 -prw -w16 -va24 -z15");
  // The key holds the joined offset 0x234, while the recorded call below has it split into channel
  // 2 and offset 0x34.
  bus().registers[{Space::memory, 1, 0x234}] = 0x8000;
  EXPECT_EQ(a24.read(), "1");
  EXPECT_EQ(bus().calls.back(), (BusCall{"vxiRead", 1, 2, 0x34, 16, 0x8000}));
}

TEST_F(FieldClasses, DrainEmptiesAFifoWithinABound) {
  Register r = reg("kDrain", "-s5 -o0x3c -e0x38 -b15");
  RegisterKey status{Space::memory, 5, 0x38};
  // Counts the data words taken out of the FIFO. The width and offset test leaves out the status
  // reads at 0x38, and each match adds 1 because a bool converts to an integer.
  auto dataReads = [&] {
    int count = 0;
    for (const BusCall& call : bus().calls) count += call.offset == 0x3c && call.width == 32;
    return count;
  };
  // An input keeps its value whatever is read or written, so bit 15 goes on saying that the FIFO
  // holds data.
  bus().inputs[status] = 0x8000;  // never empties
  EXPECT_EQ(r.read(), "0");
  bus().calls.clear();
  EXPECT_EQ(r.write("1"), 0);
  // The write gives up after 512 words and still succeeds; without the bound it would loop forever
  // on this status.
  EXPECT_EQ(dataReads(), 512);
  // With the input gone, the status falls back to 0 once the queue below is used up. The later
  // read depends on that to show "1" for an empty FIFO.
  bus().inputs.clear();
  // Status is looked at before each data word: two non-empty answers allow two reads, and the
  // third ends the drain.
  bus().queuedReads[status] = {0x8000, 0x8000, 0x0000};
  bus().calls.clear();
  EXPECT_EQ(r.write("1"), 0);
  EXPECT_EQ(dataReads(), 2);
  EXPECT_EQ(r.read(), "1");
  bus().calls.clear();
  // An empty text is accepted and drains nothing.
  EXPECT_EQ(r.write(""), 0);
  EXPECT_TRUE(bus().calls.empty());
  // Fails the status register only: Write stops with an error instead of taking the FIFO for
  // empty, and Read gives no text at all.
  bus().failing.insert(status);
  EXPECT_EQ(r.write("1"), -1);
  EXPECT_EQ(r.read(), std::nullopt);
}

TEST_F(FieldClasses, LocatorShowsTheScannedAddresses) {
  // The base tables stand for the result of a bus scan. Read shows the card's memory base first
  // and its configuration base second, eight digits each.
  bus().memoryBase[3] = 0x40200000;
  bus().configBase[3] = 0xC0C0;
  Register found = reg("kLocator", "-s3");
  EXPECT_EQ(found.read(), "0x40200000  0x0000c0c0");
  // No base was set for slot 4, and an empty slot is shown as zeros, not as a failed read.
  Register empty = reg("kLocator", "-s4");
  EXPECT_EQ(empty.read(), "0x00000000  0x00000000");
  EXPECT_EQ(found.write("1"), -1);
}

}  // namespace
}  // namespace torva::classes::testing
