// The card check of the module builders: what each kind of builder prints,
// logs and builds for a missing card, a wrong card and the right card, with
// vxi's ContinueRegardless off and on.
#include "config_fixture.h"
#include "torva/config.h"
#include "vxi.h"

namespace torva::config::testing {
namespace {

enum class Slot { Empty, WrongCard, RightCard };

// One run of a builder: the card to plug, the setting to run with, and everything expected
// afterwards. In the cases below result and built go together: 0 with registers built, -1 with
// none.
struct CardCase {
  const char* label;
  int (*builder)(char*, int);
  const char* name;
  // The identity of the plugged card, which need not be the one the builder wants; a wrong card
  // replaces the model but keeps the manufacturer.
  int rightModel, manufacturer;
  Slot slot;
  int continueRegardless;
  const char* printed;
  // The full expected log in order, so an extra message fails the case as much as a missing one.
  std::vector<Logged> logged;
  int result;
  bool built;
};

// GoogleTest finds this overload by the argument's namespace and shows the label in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const CardCase& c, std::ostream* os) { *os << c.label; }

class CardCheck : public ConfigTest, public ::testing::WithParamInterface<CardCase> {};

// Sets up the slot and the setting before the builder runs, since the card check happens inside
// that call, then compares output, log, return value and built registers separately.
TEST_P(CardCheck, MessagesAndOutcome) {
  const CardCase& c = GetParam();
  // An empty slot gets no card at all. Model 0x999 belongs to none of the cases, so a wrong card
  // fails on its model alone.
  if (c.slot != Slot::Empty) plug(4, c.slot == Slot::RightCard ? c.rightModel : 0x999, c.manufacturer);
  ContinueRegardless = c.continueRegardless;
  int result = 0;
  // The builder runs inside the capture, and its return value comes out through the reference to
  // result.
  std::string out = printed([&] { result = buildExported(c.builder, c.name, 4); });
  EXPECT_EQ(out, c.printed);
  EXPECT_EQ(world().logged, c.logged);
  EXPECT_EQ(result, c.result);
  // Registers left pending show that the builder went on past the check; a refused card must leave
  // none behind.
  EXPECT_EQ(!world().pending.empty(), c.built);
}

// Logged texts carry no newline, whereas the printed ones end in "\n", which is why the cases
// below spell the printed form out again. Both are compared exactly, including wording such as "an
// CsI".
constexpr const char* kNotFound = "VXI card in slot 4 not found";
constexpr const char* kNotCsI = "VXI card in slot 4 not an CsI module";
constexpr const char* kIsCsI = "VXI card in slot 4 is an CsI module";

// The first group takes one builder through each slot state, and the rest cover the builders that
// behave differently. In each log entry here the second number is 5 for a failed check and 3 for a
// success. With ContinueRegardless on, a missing card in the first group yields two failures, as
// the type check still runs, while a wrong card yields one.
const CardCase kCardCases[] = {
    {"common_missing",
     ersAddCsIModule,
     "CsI1",
     0x950,
     0xF5A,
     Slot::Empty,
     0,
     "VXI card in slot 4 not found\n",
     {{8, 5, kNotFound}},
     -1,
     false},
    // Going on regardless, the type check follows and fails too; no success line.
    {"common_missing_continuing",
     ersAddCsIModule,
     "CsI1",
     0x950,
     0xF5A,
     Slot::Empty,
     1,
     "VXI card in slot 4 not found\ncontinuing regardless\nVXI card in slot 4 not an CsI module\n"
     "continuing regardless\n",
     {{8, 5, kNotFound}, {8, 5, kNotCsI}},
     0,
     true},
    {"common_wrong",
     ersAddCsIModule,
     "CsI1",
     0x950,
     0xF5A,
     Slot::WrongCard,
     0,
     "VXI card in slot 4 not an CsI module\n",
     {{8, 5, kNotCsI}},
     -1,
     false},
    {"common_wrong_continuing",
     ersAddCsIModule,
     "CsI1",
     0x950,
     0xF5A,
     Slot::WrongCard,
     1,
     "VXI card in slot 4 not an CsI module\ncontinuing regardless\n",
     {{8, 5, kNotCsI}},
     0,
     true},
    {"common_right",
     ersAddCsIModule,
     "CsI1",
     0x950,
     0xF5A,
     Slot::RightCard,
     0,
     "VXI card in slot 4 is an CsI module\n",
     {{8, 3, kIsCsI}},
     0,
     true},
    // The manufacturer counts as much as the model.
    {"common_other_manufacturer",
     ersAddCsIModule,
     "CsI1",
     0x950,
     0xF20,
     Slot::RightCard,
     0,
     "VXI card in slot 4 not an CsI module\n",
     {{8, 5, kNotCsI}},
     -1,
     false},
    // The readout controller tells only the logger, never goes on, never reports success.
    {"readout_missing_continuing",
     ersAddReadoutModule,
     "ROCO1",
     0x100,
     0xF5A,
     Slot::Empty,
     1,
     "",
     {{8, 5, kNotFound}},
     -1,
     false},
    {"readout_wrong",
     ersAddReadoutModule,
     "ROCO1",
     0x100,
     0xF5A,
     Slot::WrongCard,
     0,
     "",
     {{8, 5, "VXI card in slot 4 not ROCO module"}},
     -1,
     false},
    {"readout_right", ersAddReadoutModule, "ROCO1", 0x100, 0xF5A, Slot::RightCard, 0, "", {}, 0, true},
    {"vre_missing_continuing",
     ersAddVREModule,
     "VRE1",
     0x150,
     0xFE0,
     Slot::Empty,
     1,
     "VXI card in slot 4 not found\n",
     {{8, 5, kNotFound}},
     -1,
     false},
    {"vre_right",
     ersAddVREModule,
     "VRE1",
     0x150,
     0xFE0,
     Slot::RightCard,
     0,
     "VXI card in slot 4 is a VRE(STR8080) module\n",
     {{8, 3, "VXI card in slot 4 is a VRE(STR8080) module"}},
     0,
     true},
    {"trigger_wrong_continuing",
     ersAddTriggerModule,
     "Trigger1",
     0x130,
     0xF20,
     Slot::WrongCard,
     1,
     "VXI card in slot 4 not Trig module\n",
     {{8, 5, "VXI card in slot 4 not Trig module"}},
     -1,
     false},
    // The test card goes on whatever ContinueRegardless says.
    {"test_card_missing",
     ersAddTestCardModule,
     "TestCard3",
     0x160,
     0xF20,
     Slot::Empty,
     0,
     "VXI card in slot 4 not found\ncontinuing regardless\nVXI card in slot 4 not Clover module\n"
     "continuing regardless\n",
     {{8, 5, kNotFound}, {8, 5, "VXI card in slot 4 not Clover module"}},
     0,
     true},
    {"mk2_first_model",
     ersAddTriggerMK2Module,
     "TriggerMK2",
     0x940,
     0xF5A,
     Slot::RightCard,
     0,
     "VXI card in slot 4 is a Trigger MK2 module\n",
     {{8, 3, "VXI card in slot 4 is a Trigger MK2 module"}},
     0,
     true},
    {"mk2_second_model",
     ersAddTriggerMK2Module,
     "TriggerMK2",
     0x941,
     0xF5A,
     Slot::RightCard,
     0,
     "VXI card in slot 4 is a Trigger MK2 module (Nordel Version)\n",
     {{8, 3, "VXI card in slot 4 is a Trigger MK2 module (Nordel Version)"}},
     0,
     true},
    {"mk2_wrong",
     ersAddTriggerMK2Module,
     "TriggerMK2",
     0x940,
     0xF5A,
     Slot::WrongCard,
     0,
     "VXI card in slot 4 not Trigger MK2 module\n",
     {{8, 5, "VXI card in slot 4 not Trigger MK2 module"}},
     -1,
     false},
};

// Uses the labels as test names, so they must be unique and consist of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Builders, CardCheck, ::testing::ValuesIn(kCardCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A builder with the model and manufacturer it has to accept.
struct Identity {
  int (*builder)(char*, int);
  const char* name;
  int model, manufacturer;
  // The words after "VXI card in slot 6 " in the success message; null means that the builder
  // prints nothing.
  const char* isWords;
};

// Shows the module name in failure messages, which matters because these tests are otherwise known
// only by their index.
void PrintTo(const Identity& c, std::ostream* os) { *os << c.name; }

class CardIdentity : public ConfigTest, public ::testing::WithParamInterface<Identity> {};

// Each type accepts its own card, and names it in its success message.
TEST_P(CardIdentity, RightCardPasses) {
  const Identity& c = GetParam();
  // The slot plugged must be the one passed to the builder below, and its number also appears in
  // the expected message.
  plug(6, c.model, c.manufacturer);
  // Starts at a value that is neither the 0 of success nor the -1 of a refused card, so a result
  // that was never assigned cannot pass.
  int result = -2;
  std::string out = printed([&] { result = buildExported(c.builder, c.name, 6); });
  EXPECT_EQ(result, 0);
  // Without isWords the output must be empty, so a builder that starts to print a success message
  // needs its words added to the table.
  EXPECT_EQ(out, c.isWords ? std::string("VXI card in slot 6 ") + c.isWords + "\n" : "");
}

// Some builders accept the same card: BGO and BgoBall both take 0x120 from 0xF5A, HRGe8x and ECC
// both take 0xC00 from 0xF5A, and Clover and the test card both take 0x160 from 0xF20. The check
// cannot tell these pairs apart, so the type named in the message depends on the builder called,
// and the last pair even shares its words.
const Identity kIdentities[] = {
    {ersAddSlotOneModule, "SlotOne1", 0x170, 0xF20, "is a SlotOne module"},
    {ersAddCentrumModule, "Centrum1", 0x750, 0xF5A, "is an centrum module"},
    {ersAddBGOModule, "BGO1", 0x120, 0xF5A, "is a BGO module"},
    {ersAddGermaniumModule, "Ge1", 0x110, 0xF5A, "is a Ge module"},
    {ersAddVREModule, "VRE1", 0x150, 0xFE0, "is a VRE(STR8080) module"},
    {ersAddTriggerModule, "Trigger1", 0x130, 0xF20, "is a Trig module"},
    {ersAddCloverModule, "Clover1", 0x160, 0xF20, "is a Clover module"},
    {ersAddClusterGeModule, "ClusterGe1", 0x901, 0xF5A, "is a Cluster Ge module"},
    {ersAddClusterBgoModule, "ClusterBGO1", 0x900, 0xF5A, "is a Cluster BGO module"},
    {ersAddSaphirModule, "Saphir1", 0x920, 0xF5A, "is a Saphir module"},
    {ersAddCsIModule, "CsI1", 0x950, 0xF5A, "is an CsI module"},
    {ersAddBgoBallModule, "BgoBall1", 0x120, 0xF5A, "is a BgoBall module"},
    {ersAddIcareModule, "Icare1", 0x500, 0xF5A, "is an Icare module"},
    {ersAddDemonModule, "Demon1", 0x400, 0xF5A, "is an Demon module"},
    {ersAddFVIModule, "FVI1", 0x930, 0xF5A, "is a FVI module"},
    {ersAddQDC6412VModule, "QDC6412V", 0x210, 0xF5A, "is an QDC6412V module"},
    {ersAddQDC6414VModule, "QDC6414V", 0x702, 0xF5A, "is an QDC6414V module"},
    {ersAddADC6414VModule, "ADC6414V", 0x704, 0xF5A, "is an ADC6414V module"},
    {ersAddTDR32VModule, "TDR32V", 0x180, 0xF20, "is a TDR32V module"},
    {ersAddHRGe8xModule, "HRGe8x1", 0xC00, 0xF5A, "is a HRGe8x module"},
    {ersAddECCModule, "ECC1", 0xC00, 0xF5A, "is a ECC module"},
    {ersAddESSModule, "ESS1", 0xC20, 0xF5A, "is a ESS module"},
    {ersAddQDC3214VModule, "QDC3214V", 0x73A, 0xF5A, "is an QDC3214V module"},
    {ersAddADC3214VModule, "ADC3214V", 0x730, 0xF5A, "is an ADC3214V module"},
    {ersAddTDC3214VModule, "TDC3214V", 0x73F, 0xF5A, "is an TDC3214V module"},
    {ersAddGMTModule, "GMT1", 0x710, 0xF5A, "is an GMT module"},
    {ersAddU2MModule, "U2M1", 0x720, 0xF5A, "is an U2M module"},
    {ersAddGOCCEModule, "GOCCE1", 0xC10, 0xF5A, "is a GOCCE module"},
    {ersAddTGIRModule, "TGIR1", 0xC30, 0xF5A, "is an TGIR module"},
    {ersAddTestCardModule, "TestCard1", 0x160, 0xF20, "is a Clover module"},
    {ersAddReadoutModule, "ROCO1", 0x100, 0xF5A, nullptr},
};

// No name generator is given, so GoogleTest numbers the tests by position, and an entry inserted
// in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Types, CardIdentity, ::testing::ValuesIn(kIdentities));

}  // namespace
}  // namespace torva::config::testing
