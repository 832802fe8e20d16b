// The steps that set module types apart from the common row loop: names
// from serial numbers, numbered tokens, writes before the registers, the
// parts, crystals and channels, and spectrum names.
#include "config_fixture.h"
#include "table_texts.h"
#include "torva/config.h"
#include "vxi.h"

namespace torva::config::testing {
namespace {

using namespace torva::tables;

// Looks among the live registers, so it serves tests that went through readConfig; what a builder
// called directly adds is still pending. A missing name throws, which fails the test with that
// name instead of dereferencing null.
const FakeRegister& live(const std::string& name) {
  const FakeRegister* reg = world().find(name, true);
  if (!reg) throw std::runtime_error("no register " + name);
  return *reg;
}

// The serial number 0x2a becomes four hexadecimal digits in "B#002a." and replaces the name from
// the file altogether. The detector's alias has to point at the new name, since no register exists
// under "BGO1.".
TEST_F(ConfigTest, BgoModuleAndItsDetectorsTakeTheSerialNumberName) {
  plug(3, 0x120, 0xF5A, 0x2a);
  ASSERT_EQ(readConfig("module BGO1 slot 3 detector D1 channel 2"), 0);
  EXPECT_TRUE(world().withPrefix("BGO1.", true).empty());
  EXPECT_EQ(world().withPrefix("B#002a.", true).size(), 25u);
  EXPECT_EQ(live("D1.LastCard").classSpec, "alias:B#002a.LastCard");
}

// The builder writes the final prefix back into the buffer it was given, and later detector calls
// depend on that. With a serial number 0x1f becomes "G#001f."; without one the given name stays
// and only gains its ".".
TEST_F(ConfigTest, SerialNumberNameLeftInTheCallersBuffer) {
  plug(3, 0x110, 0xF5A, 0x1f);
  plug(4, 0x110, 0xF5A);  // its serial number does not read
  std::string renamed, kept;
  EXPECT_EQ(buildExported(ersAddGermaniumModule, "Ge1", 3, &renamed), 0);
  EXPECT_EQ(buildExported(ersAddGermaniumModule, "Ge2", 4, &kept), 0);
  EXPECT_EQ(renamed, "G#001f.");
  EXPECT_EQ(kept, "Ge2.");
}

// Only the character at index 8 is carried over: "TestCard12" gives '1' and the '2' is dropped,
// while "TestCard" ends there and gives a bare "Clover.". No card is plugged into slot 3, yet the
// registers are added.
TEST_F(ConfigTest, TestCardStandsInForACloverNamedByItsNinthCharacter) {
  std::string twelve, bare;
  printed([&] {
    buildExported(ersAddTestCardModule, "TestCard12", 3, &twelve);
    buildExported(ersAddTestCardModule, "TestCard", 3, &bare);
  });
  EXPECT_EQ(twelve, "Clover1.");
  EXPECT_EQ(bare, "Clover.");
  EXPECT_EQ(world().withPrefix("Clover1.").size(), 13u);
}

struct ExtraCase {
  const char* name;
  const char* suffix;
  const char* extra;  // the second attribute text of that register
};

// GoogleTest finds this overload through the parameter's namespace and uses it to label a failing
// case; without it the struct would be shown as raw bytes.
void PrintTo(const ExtraCase& c, std::ostream* os) { *os << c.name << " " << c.suffix; }

class NumberedRegister : public ConfigTest, public ::testing::WithParamInterface<ExtraCase> {};

TEST_P(NumberedRegister, GetsTheNumberOfItsModule) {
  const ExtraCase& c = GetParam();
  plug(3, 0x100, 0xF5A);  // readout controller
  plug(4, 0x150, 0xFE0);  // VRE
  // The first letter picks the slot: names starting with 'R' go to the readout controller in slot
  // 3, the others to the VRE card in slot 4.
  ASSERT_EQ(readConfig(std::string("module ") + c.name + (c.name[0] == 'R' ? " slot 3" : " slot 4")), 0);
  const FakeRegister& reg = live(std::string(c.name) + "." + c.suffix);
  // Must be an ASSERT, as the next line would read past the end of a shorter vector.
  ASSERT_EQ(reg.texts.size(), 2u);
  EXPECT_EQ(reg.texts[1], c.extra);
}

// ROCO copies the rest of the name as text, so even "x" passes through. VRE computes a number: the
// top digit, 0 to 3, tells the four tokens apart, then come the low nibble and the high byte. 127
// gives nibble 15 and 127 / 16 + 248 = 255, hence 0x0fff0000; 128 would give 256, which no longer
// fits the byte. "0x15" is read as hexadecimal, so it equals 21.
const ExtraCase kExtraCases[] = {
    {"ROCO7", "EndSub.ROCO", "-i 7"},
    {"ROCO47", "EndSub.ROCO", "-i 47"},
    {"ROCOx", "EndSub.ROCO", "-i x"},
    // Module number 21: low nibble 5, high byte 21 / 16 + 248 = 0xf9.
    {"VRE21", "Start_Token", "-i 0x05f90000"},
    {"VRE21", "Event_TokenL", "-i 0x15f90000"},
    {"VRE21", "Event_TokenH", "-i 0x25f90000"},
    {"VRE21", "End_Token", "-i 0x35f90000"},
    {"VRE0", "Start_Token", "-i 0x00f80000"},
    {"VRE127", "Start_Token", "-i 0x0fff0000"},
    {"VRE0x15", "Start_Token", "-i 0x05f90000"},  // the number reads as "%i" reads it
};

INSTANTIATE_TEST_SUITE_P(Modules, NumberedRegister, ::testing::ValuesIn(kExtraCases));

class VreWithoutNumber : public ConfigTest, public ::testing::WithParamInterface<const char*> {};

// Without a number 0-127 the token values would be broken: the module is
// refused before its card is checked.
TEST_P(VreWithoutNumber, IsRefused) {
  // The right card is present, so the refusal can only come from the name. The four names cover no
  // digits, a non-number, and the values just below and just above the range.
  plug(4, 0x150, 0xFE0);
  int code = 0;
  std::string out = printed([&] { code = buildExported(ersAddVREModule, GetParam(), 4); });
  EXPECT_EQ(code, -1);
  EXPECT_EQ(out, std::string("ERS: VRE module ") + GetParam() + " holds no module number 0-127 - module ignored\n");
  EXPECT_TRUE(world().pending.empty());
}

INSTANTIATE_TEST_SUITE_P(Names, VreWithoutNumber, ::testing::Values("VRE", "VREx", "VRE-1", "VRE128"));

// The list is compared whole, so the order counts: offset 0x8 is cleared first, then the top bit
// at 0x86 is set and cleared again. Swapping the last two writes would leave that bit set.
TEST_F(ConfigTest, TriggerResetsItsCardBeforeItsRegisters) {
  plug(5, 0x130, 0xF20);
  printed([] { buildExported(ersAddTriggerModule, "Trigger1", 5); });
  EXPECT_EQ(world().vxiWrites, (std::vector<std::string>{"slot 5 channel 0 offset 0x8 width 16 value 0x0",
                                                         "slot 5 channel 0 offset 0x86 width 16 value 0x8000",
                                                         "slot 5 channel 0 offset 0x86 width 16 value 0x0"}));
}

// Any one of the three writes refused leaves the card unreset: said, and
// the registers are added all the same.
TEST_F(ConfigTest, TriggerWhoseResetTheBusRefusesIsReported) {
  plug(5, 0x130, 0xF20);
  for (std::size_t refused : {0u, 1u, 2u}) {
    SCOPED_TRACE(refused);
    // Both lists are emptied for each round: the write count must start from zero, and registers
    // left from the previous round would let the last check pass without any being added.
    world().vxiWrites.clear();
    world().pending.clear();
    world().refusedWrites = {refused};
    int code = 0;
    std::string out = printed([&] { code = buildExported(ersAddTriggerModule, "Trigger1", 5); });
    EXPECT_EQ(code, 0);
    // A refused write is recorded too, so three entries show that the builder goes on with the
    // remaining writes after a failure instead of stopping at the first.
    EXPECT_EQ(world().vxiWrites.size(), 3u);
    EXPECT_NE(out.find("ERS: Trigger module Trigger1 in slot 5 could not be reset\n"), std::string::npos) << out;
    EXPECT_FALSE(world().pending.empty());
  }
  // With no write refused the same call must stay quiet, which shows that the message depends on
  // the refusal and is not printed every time.
  world().refusedWrites.clear();
  std::string out = printed([] { buildExported(ersAddTriggerModule, "Trigger1", 5); });
  EXPECT_EQ(out.find("could not be reset"), std::string::npos) << out;
}

TEST_F(ConfigTest, TriggerInAnEmptySlotIsNotWritten) {
  // Even with this switch on, an empty slot must get neither the reset writes nor registers. SetUp
  // turns it off again for the next test.
  ContinueRegardless = 1;
  printed([] { buildExported(ersAddTriggerModule, "Trigger1", 5); });
  EXPECT_TRUE(world().vxiWrites.empty());
  EXPECT_TRUE(world().pending.empty());
}

// The tables are computed once although the card check then turns the module down, so the
// computation must not be moved behind that check.
TEST_F(ConfigTest, CloverComputesTheSuppressionTablesEvenWhenItsCardIsMissing) {
  printed([] { buildExported(ersAddCloverModule, "Clover1", 5); });
  EXPECT_EQ(world().supTableInitCalls, 1);
  EXPECT_TRUE(world().pending.empty());
}

TEST_F(ConfigTest, ChannelModuleNamesEachChannelAndItsSpectrum) {
  plug(3, 0x704, 0xF5A);
  // With eight enable bits to a mask word, channel 13 falls in word 13 / 8 = 1, the second, at bit
  // 13 % 8 = 5. The text says -c0 because the mask is addressed through channel 0, whereas the
  // channel's own Addr register carries -c5. Channels count from 0, so c63 is the last and c64
  // must not exist.
  ASSERT_EQ(readConfig("module ADC6414V1 slot 3"), 0);
  // Channel 13's enable bit is bit 5 of the second mask word.
  EXPECT_EQ(live("ADC6414V1.c13.Enable").texts, (std::vector<std::string>{"-s3 -c0  -o0x804 -w16 -prw -fd -b5 -l1"}));
  EXPECT_EQ(live("ADC6414V1.c5.Addr").texts,
            (std::vector<std::string>{"-s3 -c5 -o0x00 -w16 -prw -b0 -l0", "-i ADC6414V1.Adc5"}));
  EXPECT_TRUE(world().find("ADC6414V1.c63.Addr", true));
  EXPECT_FALSE(world().find("ADC6414V1.c64.Addr", true));
}

struct SpectrumCase {
  const char* entry;
  int model, manufacturer;
  const char* reg;
  const char* spectrum;  // its second text, or null for none
};

void PrintTo(const SpectrumCase& c, std::ostream* os) { *os << c.reg; }

class SpectrumName : public ConfigTest, public ::testing::WithParamInterface<SpectrumCase> {};

// A spectrum name is the register's name with the final "Addr" replaced by "q0", passed as a
// second text. A type without spectra must leave that text out, not pass an empty one, hence the
// check for exactly one.
TEST_P(SpectrumName, OnlyTheTypesThatGiveThem) {
  const SpectrumCase& c = GetParam();
  plug(3, c.model, c.manufacturer);
  ASSERT_EQ(readConfig(c.entry), 0);
  const FakeRegister& reg = live(c.reg);
  if (c.spectrum) {
    ASSERT_EQ(reg.texts.size(), 2u);
    EXPECT_EQ(reg.texts[1], c.spectrum);
  } else {
    EXPECT_EQ(reg.texts.size(), 1u);
  }
}

const SpectrumCase kSpectrumCases[] = {
    {"module GOCCE1 slot 3", 0xC10, 0xF5A, "GOCCE1.GIR.EvNum.Addr", "-i GOCCE1.GIR.EvNum.q0"},
    {"module CsI1 slot 3", 0x950, 0xF5A, "CsI1.GIR.EvNum.Addr", nullptr},
    {"module Trigger1 slot 3", 0x130, 0xF20, "Trigger1.TAC.Addr", "-i Trigger1.TAC.q0"},
    {"module Clover1 slot 3", 0x160, 0xF20, "Clover1.GeC.20MeV.Addr", "-i Clover1.GeC.20MeV.q0"},
    {"module Ge1 slot 3 detector Ge7 channel 2", 0x110, 0xF5A, "Ge7.CO.Addr", "-i Ge7.CO.q0"},
};

INSTANTIATE_TEST_SUITE_P(Types, SpectrumName, ::testing::ValuesIn(kSpectrumCases));

// The values fill the placeholders of the table's rows in order: the slot, then the channel, then
// the address block where the row has one.
struct PartCase {
  const char* entry;
  int model, manufacturer;
  const char* prefix;
  const RegisterRow* table;
  std::vector<int> values;
};

void PrintTo(const PartCase& c, std::ostream* os) { *os << c.prefix; }

class ModulePart : public ConfigTest, public ::testing::WithParamInterface<PartCase> {};

TEST_P(ModulePart, FilledWithItsBlockAndChannel) {
  const PartCase& c = GetParam();
  // Has to come before the read, so that no row is left out because its class is missing.
  world().missingClasses.clear();
  plug(3, c.model, c.manufacturer);
  ASSERT_EQ(readConfig(c.entry), 0);
  expectTableFilled(c.prefix, c.table, c.values);
}

const char* const kClover = "module Clover1 slot 3";
const char* const kClusterGe = "module ClusterGe1 slot 3";
const char* const kClusterBgo = "module ClusterBGO1 slot 3";

// Clover crystals count from 1, so A is 1 and E is 5. ClusterGe puts four crystals in a block: H,
// index 7, is channel 3 of the block at 384, but its discriminator keeps the running index 7.
// ClusterBGO puts five in a block, 128 apart: S, index 18, lies at 256 + 3 x 128 = 640 as channel
// 3, and the sum follows as index 19, channel 4. In the first block channel 0 belongs to the
// pattern, so A to E move up to 1 to 5.
const PartCase kPartCases[] = {
    {kClover, 0x160, 0xF20, "Clover1.Ge.", kCloverGePartTable, {3}},
    {kClover, 0x160, 0xF20, "Clover1.GeA.", kCloverCrystalTable, {3, 1}},
    {kClover, 0x160, 0xF20, "Clover1.GeE.", kCloverCrystalTable, {3, 5}},
    {kClover, 0x160, 0xF20, "Clover1.BGO.", kCloverBgoTable, {3}},
    {kClusterGe, 0x901, 0xF5A, "ClusterGe1.GeA.", kClusterGeCrystalTable, {3, 0, 256}},
    {kClusterGe, 0x901, 0xF5A, "ClusterGe1.GeD.", kClusterGeCrystalTable, {3, 3, 256}},
    {kClusterGe, 0x901, 0xF5A, "ClusterGe1.GeE.", kClusterGeCrystalTable, {3, 0, 384}},
    {kClusterGe, 0x901, 0xF5A, "ClusterGe1.GeH.", kClusterGeCrystalTable, {3, 3, 384}},
    {kClusterGe, 0x901, 0xF5A, "ClusterGe1.GeH.", kClusterGeDiscriminatorTable, {3, 7}},
    {kClusterBgo, 0x900, 0xF5A, "ClusterBGO1.", kClusterBgoPatternTable, {3, 0, 256}},
    {kClusterBgo, 0x900, 0xF5A, "ClusterBGO1.BGOSum.", kClusterBgoCrystalTable, {3, 4, 640}},
    {kClusterBgo, 0x900, 0xF5A, "ClusterBGO1.BGOSum.", kClusterBgoDiscriminatorTable, {3, 19}},
    {kClusterBgo, 0x900, 0xF5A, "ClusterBGO1.BGOA.", kClusterBgoCrystalTable, {3, 1, 256}},
    {kClusterBgo, 0x900, 0xF5A, "ClusterBGO1.BGOE.", kClusterBgoCrystalTable, {3, 5, 256}},
    {kClusterBgo, 0x900, 0xF5A, "ClusterBGO1.BGOF.", kClusterBgoCrystalTable, {3, 0, 384}},
    {kClusterBgo, 0x900, 0xF5A, "ClusterBGO1.BGOO.", kClusterBgoCrystalTable, {3, 4, 512}},
    {kClusterBgo, 0x900, 0xF5A, "ClusterBGO1.BGOS.", kClusterBgoCrystalTable, {3, 3, 640}},
    {kClusterBgo, 0x900, 0xF5A, "ClusterBGO1.BGOS.", kClusterBgoDiscriminatorTable, {3, 18}},
    {"module TriggerMK2 slot 3", 0x941, 0xF5A, "TriggerMK2.", kTriggerMk2RtcTable, {3}},
};

INSTANTIATE_TEST_SUITE_P(Parts, ModulePart, ::testing::ValuesIn(kPartCases));

TEST_F(ConfigTest, ModuleRowsAgainAsAliasesUnderEachGroup) {
  plug(3, 0x901, 0xF5A);
  ASSERT_EQ(readConfig("module ClusterGe1 slot 3"), 0);
  // The table ends at the row whose suffix is null. An alias has only its class text naming the
  // target and no attributes, since those belong to the module's register.
  for (const RegisterRow* row = kClusterGeModuleTable; row->suffix; ++row) {
    const FakeRegister* alias = world().find(std::string("ClusterGe1.Global.") + row->suffix, true);
    ASSERT_TRUE(alias) << row->suffix;
    EXPECT_EQ(alias->classSpec, std::string("alias:ClusterGe1.") + row->suffix);
    EXPECT_TRUE(alias->texts.empty());
  }
}

// The longest register name is the name, ".", the longest group word
// ("BGOSum.", 7) and the longest suffix (31); ParamServer takes names of
// at most 1023 bytes.
TEST_F(ConfigTest, NameTooLongForItsRegistersIsRefusedWhole) {
  // The plugged card has no serial number, so the long name is kept and not replaced by a short
  // one.
  plug(3, 0x110, 0xF5A);
  // The name is 984 characters, and 984 + 1 + 7 + 31 = 1023 just fits; one more makes 1024. The
  // limit allows for the longest group word and suffix whatever the module's own rows need.
  const std::string fits = "Ge" + std::string(1023 - 1 - 7 - 31 - 2, 'x');
  const std::string tooLong = fits + "x";
  std::string out = printed([&] { EXPECT_EQ(buildExported(ersAddGermaniumModule, tooLong, 3), -1); });
  EXPECT_EQ(out, "ERS: module name " + tooLong + " is too long for its registers - module ignored\n");
  EXPECT_TRUE(world().pending.empty());
  printed([&] { EXPECT_EQ(buildExported(ersAddGermaniumModule, fits, 3), 0); });
  EXPECT_EQ(world().pending.size(), 25u);
}

TEST_F(ConfigTest, DetectorNameTooLongIsRefusedWhole) {
  plug(3, 0x110, 0xF5A);
  // This is 985 characters, one over the limit. Only the detector is dropped: the read still
  // returns 0 and the module keeps its 25 registers.
  const std::string tooLong(1023 - 1 - 7 - 31 + 1, 'd');
  std::string out;
  ASSERT_EQ(readConfig("module Ge1 slot 3 detector " + tooLong + " channel 1", &out), 0);
  EXPECT_NE(out.find("ERS: detector name " + tooLong + " is too long for its registers - detector ignored\n"),
            std::string::npos);
  EXPECT_EQ(world().live.size(), 25u);
}

// A register completed from its family writes what the family writes at
// Init, not a raw 0: the first member's initial value and range, its own
// offset.
TEST_F(ConfigTest, CompletedRegistersTakeTheirFamilysInitialValue) {
  plug(3, 0x940, 0xF5A);
  plug(4, 0x130, 0xF20);
  ASSERT_EQ(readConfig("module TriggerMK21 slot 3 module Trigger1 slot 4"), 0);
  struct Case {
    const char* name;
    const char* text;
  };
  // The texts are compared character for character, so doubled spaces from the row formats count.
  // The option at the end, such as -i-400mV, is the initial value taken from the family; a
  // register completed without it would fail here.
  const Case cases[] = {
      {"TriggerMK21.Logic2.Thresh", "-s3  -o0x162 -w16 -pwo -qm -uV -d0 -r0:-3000mV,0xff:+3000mV -i-400mV"},
      {"TriggerMK21.Sumbus3#3.Delay", "-s3  -o0x134 -w16 -pwo -qn -us -d0 -r1:8ns,0xff:2us -i16ns"},
      {"TriggerMK21.Sumbus4#1.Thresh",
       "-s3 -o0x132 -t6,17,28,40,51,64,75,86,99,110,122,133,145,156,167,178,189,200,211,222,233,244,255 -i23"},
      {"TriggerMK21.BufferSetup.Volatile.DAC15", "-s3  -o0x9e -w16 -pwo -fx -b0 -l0 -i255"},
      {"Trigger1.RwGe4.Width", "-s4 -o0x47 -qn -us -d0 -r0:0ns,0xff:3.2us -i200ns"},
      {"Trigger1.FTR3.Prescale", "-s4 -o0x88 -w16 -prw -fd -b6  -l3 -i0"},
  };
  for (const Case& c : cases) {
    // Stops the test before front() is called on an empty vector, which would be undefined
    // behaviour.
    ASSERT_FALSE(live(c.name).texts.empty()) << c.name;
    EXPECT_EQ(live(c.name).texts.front(), c.text) << c.name;
  }
}

}  // namespace
}  // namespace torva::config::testing
