// The channel numbers, address blocks and bits a detector's own registers
// get from the channel of its entry, and its module-name register.
#include <climits>
#include <vector>

#include "config_fixture.h"
#include "table_texts.h"
#include "torva/config.h"

namespace torva::config::testing {
namespace {

using namespace torva::tables;

struct Filled {
  const char* prefix;
  const RegisterRow* table;
  std::vector<int> values;
};

struct DetectorCase {
  const char* module;
  int model;
  int channel;
  std::vector<Filled> tables;
};

void PrintTo(const DetectorCase& c, std::ostream* os) { *os << c.module << " channel " << c.channel; }

class DetectorChannel : public ConfigTest, public ::testing::WithParamInterface<DetectorCase> {};

TEST_P(DetectorChannel, OwnTablesFilledFromTheChannel) {
  const DetectorCase& c = GetParam();
  plug(3, c.model, 0xF5A);
  world().missingClasses.clear();
  ASSERT_EQ(readConfig(std::string("module ") + c.module + " slot 3 detector Det channel " + std::to_string(c.channel)),
            0);
  for (const Filled& f : c.tables) expectTableFilled(f.prefix, f.table, f.values);
}

const DetectorCase kDetectorCases[] = {
    {"BGO1", 0x120, 6, {{"Det.", kBgoDetectorTable, {3, 6}}}},
    {"Ge1", 0x110, 2, {{"Det.", kGermaniumDetectorTable, {3, 2}}}},
    {"BgoBall1", 0x120, 1, {{"Det.", kBgoBallDetectorTable, {3, 1}}}},
    {"Icare1", 0x500, 3, {{"Det.", kIcareDetectorTable, {3, 2}}}},
    {"Demon1", 0x400, 1, {{"Det.", kDemonDetectorTable, {3, 0}}}},
    {"ESS1", 0xC20, 4, {{"Det.", kEssDetectorTable, {3, 3}}}},
    // Saphir channels 1-8 lie in the block at 256, 9-16 in the one at 512.
    {"Saphir1",
     0x920,
     1,
     {{"Det.", kSaphirCfdTable, {3, 0}},
      {"Det.", kSaphirAddressTable, {3, 0, 256}},
      {"Det.", kSaphirEnergyReadyTable, {3, 256, 0}},
      {"Det.", kSaphirTimingReadyTable, {3, 256, 1}}}},
    {"Saphir1",
     0x920,
     8,
     {{"Det.", kSaphirAddressTable, {3, 7, 256}},
      {"Det.", kSaphirEnergyReadyTable, {3, 256, 14}},
      {"Det.", kSaphirTimingReadyTable, {3, 256, 15}}}},
    {"Saphir1",
     0x920,
     9,
     {{"Det.", kSaphirCfdTable, {3, 8}},
      {"Det.", kSaphirAddressTable, {3, 0, 512}},
      {"Det.", kSaphirEnergyReadyTable, {3, 512, 0}},
      {"Det.", kSaphirTimingReadyTable, {3, 512, 1}}}},
    // CsI channels 1-4 lie in the block at 256, the others in the one at 384.
    {"CsI1", 0x950, 4, {{"Det.", kCsiPoleZeroTable, {3, 3}}, {"Det.", kCsiAddressTable, {3, 3, 256}}}},
    {"CsI1", 0x950, 5, {{"Det.", kCsiPoleZeroTable, {3, 4}}, {"Det.", kCsiAddressTable, {3, 0, 384}}}},
    // Four sub-detectors per channel: channel 2 owns sub-detector channels 4-7.
    {"ECC1",
     0xC00,
     2,
     {{"Det.A.", kEccSubDetectorTable, {3, 4}},
      {"Det.B.", kEccSubDetectorTable, {3, 5}},
      {"Det.C.", kEccSubDetectorTable, {3, 6}},
      {"Det.D.", kEccSubDetectorTable, {3, 7}}}},
    {"HRGe8x1", 0xC00, 1, {{"Det.A.", kHrge8xSubDetectorTable, {3, 0}}, {"Det.D.", kHrge8xSubDetectorTable, {3, 3}}}},
};

INSTANTIATE_TEST_SUITE_P(Types, DetectorChannel, ::testing::ValuesIn(kDetectorCases));

struct ModuleNameCase {
  const char* module;
  int model;
  const char* text;  // of Det.ModuleName, or null when the type has none
};

void PrintTo(const ModuleNameCase& c, std::ostream* os) { *os << c.module; }

class DetectorModuleName : public ConfigTest, public ::testing::WithParamInterface<ModuleNameCase> {};

TEST_P(DetectorModuleName, NamesTheModule) {
  const ModuleNameCase& c = GetParam();
  plug(3, c.model, 0xF5A);
  world().missingClasses.clear();
  ASSERT_EQ(readConfig(std::string("module ") + c.module + " slot 3 detector Det channel 1"), 0);
  const FakeRegister* reg = world().find("Det.ModuleName", true);
  if (!c.text) {
    EXPECT_FALSE(reg);
    return;
  }
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->classSpec, "generic");
  EXPECT_EQ(reg->texts, std::vector<std::string>{c.text});
}

const ModuleNameCase kModuleNameCases[] = {
    {"Icare1", 0x500, "-nIcare1. -pro"},
    {"ECC1", 0xC00, "-nECC1. -pro"},
    {"CsI1", 0x950, "-nCsI1 -pro -tstring"},  // without its "."
    {"Ge1", 0x110, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Types, DetectorModuleName, ::testing::ValuesIn(kModuleNameCases));

// Channels out of a card's range are formatted as they are, but one so far
// out that the sub-detector channels derived from it would not fit an int is
// refused, from the file and from a host alike.
TEST_F(ConfigTest, ChannelFarBeyondAnyCardIsRefused) {
  plug(3, 0xC00, 0xF5A);
  std::string out;
  ASSERT_EQ(readConfig("module ECC1 slot 3 detector D1 channel 2147483647 detector D2 channel 65535", &out), 0);
  EXPECT_NE(out.find("ERS: detector D1: channel 2147483647 is beyond any card's channels - detector ignored\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(world().withPrefix("D1.", true).empty());
  ASSERT_TRUE(world().find("D2.D.CCR", true));
  EXPECT_TRUE(world().find("D2.D.CCR", true)->texts.at(0).starts_with("-s3 -c262139 "));  // 4 x 65534 + 3
  printed([] { ersAddSaphirDetector("Saphir1.", "D3", 3, INT_MIN); });
  EXPECT_TRUE(world().pending.empty());
}

}  // namespace
}  // namespace torva::config::testing
