// The keyword state machine and the choice of module type by name, seen
// through the registers a file builds.
#include <set>

#include "config_fixture.h"
#include "module_names.h"
#include "module_types.h"

namespace torva::config::testing {
namespace {

// The names a file's registers begin with: its modules and detectors.
std::set<std::string> builtNames() {
  std::set<std::string> names;
  for (const FakeRegister& reg : world().live) names.insert(reg.name.substr(0, reg.name.find('.')));
  return names;
}

struct TokenCase {
  const char* label;
  const char* file;
  std::set<std::string> built;
  const char* message;  // a line the read must print, or null
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.label; }

class TokenSequence : public ConfigTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(TokenSequence, BuildsWhatTheEntriesName) {
  plug(2, 0x110, 0xF5A);  // a Germanium card
  plug(5, 0x704, 0xF5A);  // an ADC6414V
  const TokenCase& c = GetParam();
  std::string output;
  ASSERT_EQ(readConfig(c.file, &output), 0);
  EXPECT_EQ(builtNames(), c.built) << c.file;
  if (c.message) {
    EXPECT_NE(output.find(std::string(c.message) + "\n"), std::string::npos) << output;
  }
}

const TokenCase kTokenCases[] = {
    {"module_then_slot", "module ADC6414V1 slot 5", {"ADC6414V1"}, nullptr},
    {"slot_then_module", "slot 5 module ADC6414V1", {"ADC6414V1"}, nullptr},
    {"keyword_abbreviated_to_four_letters", "modu ADC6414V1 slot 5", {"ADC6414V1"}, nullptr},
    {"keyword_with_one_letter_wrong", "modulx ADC6414V1 slot 5", {"ADC6414V1"}, nullptr},
    {"keyword_with_more_after_it", "modules: ADC6414V1 slots 5", {"ADC6414V1"}, nullptr},
    {"capital_first_letter_is_one_letter_wrong", "Module ADC6414V1 Slot 5", {"ADC6414V1"}, nullptr},
    // "mod" is no keyword; "ADC6414V1" is then tried as one and skipped, so
    // the slot waits for a module name that never comes.
    {"three_letters_are_no_keyword", "mod ADC6414V1 slot 5", {}, nullptr},
    {"detector_after_its_module", "module Ge1 slot 2 detector D1 channel 3", {"Ge1", "D1"}, nullptr},
    {"socket_is_channel", "module Ge1 slot 2 socket 3 detector D1", {"Ge1", "D1"}, nullptr},
    {"two_detectors_on_one_module",
     "module Ge1 slot 2 detector D1 channel 3 detector D2 chan 4",
     {"Ge1", "D1", "D2"},
     nullptr},
    {"detector_before_any_module", "detector D1 channel 3 module Ge1 slot 2", {"Ge1"}, nullptr},
    {"detector_after_a_missing_card", "module Ge1 slot 7 detector D1 channel 3", {}, nullptr},
    {"detector_after_the_next_module",
     "module Ge1 slot 7 module Ge2 slot 2 detector D1 channel 1",
     {"Ge2", "D1"},
     nullptr},
    {"detector_after_an_unknown_type",
     "module Foo1 slot 2 detector D1 channel 1",
     {},
     "ERS: module Foo1 in slot 2 is of no known type - module ignored"},
    {"detector_on_a_type_without_detectors", "module ADC6414V1 slot 5 detector D1 channel 1", {"ADC6414V1"}, nullptr},
    // A module entry drops a detector entry still waiting for its channel.
    {"module_completed_between_detector_and_channel", "detector D1 module Ge1 slot 2 channel 1", {"Ge1"}, nullptr},
    // Words of a comment are tokens too: "slots" takes "are" as its slot.
    {"comment_word_taken_for_slot",
     "# slots are listed below\nmodule Ge1 slot 2",
     {},
     "ERS: module Ge1: slot \"are\" is not a slot number 0-12 - module ignored"},
    {"comment_word_taken_for_channel",
     "module Ge1 slot 2 # channels below\ndetector D1 channel 1",
     {"Ge1"},
     "ERS: detector D1: channel \"below\" is not a number - detector ignored"},
    {"slot_above_twelve",
     "module Ge1 slot 13 detector D1 channel 1",
     {},
     "ERS: module Ge1: slot \"13\" is not a slot number 0-12 - module ignored"},
    {"negative_slot",
     "module Ge1 slot -2",
     {},
     "ERS: module Ge1: slot \"-2\" is not a slot number 0-12 - module ignored"},
    {"slot_zero_is_the_resource_manager_whatever_the_name", "module Crate slot 0", {"Crate"}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Files, TokenSequence, ::testing::ValuesIn(kTokenCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Register names are built from the tokens: a byte outside 0x21-0x7E would
// be in every name built from its token, and a NUL would cut them all to
// one name. Such a token refuses its entry (a module's detectors with it),
// naming the line; it is never taken for a keyword.
TEST_F(ConfigTest, TokensWithBytesOutsidePrintableAsciiRefuseTheirEntry) {
  plug(2, 0x110, 0xF5A);  // a Germanium card
  plug(5, 0x704, 0xF5A);  // an ADC6414V
  using namespace std::string_literals;
  struct Case {
    std::string file;
    std::set<std::string> built;
    std::string message;
  };
  const Case cases[] = {
      {"module Ge1\0junk slot 2 detector D1 channel 1"s, {},
       "ERS: line 1: module name \"Ge1\\x00junk\" holds a byte outside 0x21-0x7E - module entry refused"},
      {"module Ge1 slot 2\nslot 5 module ADC\x01"s, {"Ge1"},
       "ERS: line 2: module name \"ADC\\x01\" holds a byte outside 0x21-0x7E - module entry refused"},
      {"module Ge1 slot 2\x7F"s, {},
       "ERS: line 1: slot \"2\\x7F\" holds a byte outside 0x21-0x7E - module entry refused"},
      {"module Ge1 slot 2\n\ndetector D\xC3\xA9 channel 1 detector D2 channel 2"s, {"Ge1", "D2"},
       "ERS: line 3: detector name \"D\\xC3\\xA9\" holds a byte outside 0x21-0x7E - detector entry refused"},
      {"module Ge1 slot 2 channel 1\0 detector D1"s, {"Ge1"},
       "ERS: line 1: channel \"1\\x00\" holds a byte outside 0x21-0x7E - detector entry refused"},
      {"modu\0le Ge1 slot 2"s, {},
       "ERS: line 1: token \"modu\\x00le\" holds a byte outside 0x21-0x7E - ignored"},
      {"\xEF\xBB\xBFmodule Ge1 slot 2"s, {},
       "ERS: line 1: token \"\\xEF\\xBB\\xBFmodule\" holds a byte outside 0x21-0x7E - ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string output;
    ASSERT_EQ(readConfig(c.file, &output), 0);
    EXPECT_EQ(builtNames(), c.built);
    EXPECT_NE(output.find(c.message + "\n"), std::string::npos) << output;
  }
}

TEST_F(ConfigTest, DetectorUsesTheSlotAndNameItsModuleWasBuiltWith) {
  plug(2, 0x110, 0xF5A);
  ASSERT_EQ(readConfig("module Ge1 slot 2 slot 9 detector D1 channel 1"), 0);
  const FakeRegister* thresh = world().find("D1.CFD.Thresh", true);
  ASSERT_TRUE(thresh);
  EXPECT_TRUE(thresh->texts.at(0).starts_with("-s2 -c1 ")) << thresh->texts.at(0);
  const FakeRegister* alias = world().find("D1.LastCard", true);
  ASSERT_TRUE(alias);
  EXPECT_EQ(alias->classSpec, "alias:Ge1.LastCard");
}

TEST_F(ConfigTest, NothingOfOneFileCarriesOverIntoTheNext) {
  plug(2, 0x110, 0xF5A);
  ASSERT_EQ(readConfig("module Ge1 slot 2"), 0);
  ASSERT_EQ(readConfig("detector D1 channel 1 slot 2"), 0);
  EXPECT_TRUE(world().live.empty());
}

struct NameCase {
  const char* name;
  int code;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class ModuleTypeByName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ModuleTypeByName, FirstMatchingPatternDecides) {
  EXPECT_EQ(moduleTypeOf(GetParam().name), GetParam().code) << GetParam().name;
}

const NameCase kNameCases[] = {
    {"SlotOne1", 1},    {"Centrum", 2},     {"BGO1", 3},
    {"BgoBall2", 14},   // differs from "BGO" in two letters
    {"TriggerMK2", 8},  // tried before "Trigger", which it begins with
    {"TriggerMK21", 8}, {"Trigger2", 7},    {"Trig", 7},
    {"Trig2", 0},  // a difference ends the abbreviation
    {"Clover1", 9},     {"ClusterGe2", 10}, {"ClusterBGO1", 11},
    {"Saphir3", 12},                                       // "#" is the one letter allowed to differ
    {"Saphir12", 0},                                       // ... but then the name must end there
    {"CsI1", 13},       {"Icare2", 15},     {"Icare", 0},  // five letters are no abbreviation of six
    {"Demon", 16},      {"Demon4", 16},     {"TDR32V1", 21},
    {"QDC6412V", 18},   {"QDC6414V1", 19},  {"QDC6415V", 18},  // one digit wrong: taken for the 6412, tried first
    {"ADC6414V2", 20},  {"QDC3214V1", 25},  {"ADC3214V1", 26},
    {"TDC3214V1", 27},  {"GMT1", 28},       {"U2M1", 29},
    {"HRGe8x1", 22},    {"ESS2", 24},       {"ECC1", 23},
    {"ECC", 0},  // too short for "ECC#" and "ESS#" alike
    {"GOCCE1", 30},     {"TGIR1", 31},      {"FVI2", 17},
    {"Ge3", 4},         {"Germanium", 4},  // begins with the whole of "Ge"
    {"ROCO12", 5},      {"VRE21", 6},       {"TestCard3", 32},
    {"Foo", 0},
};

INSTANTIATE_TEST_SUITE_P(Names, ModuleTypeByName, ::testing::ValuesIn(kNameCases), [](const auto& info) {
  std::string n = info.param.name;
  return n + "_" + std::to_string(info.index);
});

}  // namespace
}  // namespace torva::config::testing
