// How many registers each module type and each detector type adds, with
// every class present.
#include "config_fixture.h"

namespace torva::config::testing {
namespace {

// One module entry and the number of registers it must leave live.
struct ModuleCount {
  const char* entry;        // the module entry of the file
  int model, manufacturer;  // the card in slot 3
  const char* registered;   // the name its registers get
  std::size_t registers;
};

// GoogleTest calls this to show the parameter in its messages, in place of a dump of the struct's
// bytes.
void PrintTo(const ModuleCount& c, std::ostream* os) { *os << c.entry; }

class ModuleRegisterCount : public ConfigTest, public ::testing::WithParamInterface<ModuleCount> {};

// The count is taken twice, under the expected name and over the whole live list, so a register
// added under some other name fails the test even when the first count is right.
TEST_P(ModuleRegisterCount, EveryRowOfItsTablesOnce) {
  const ModuleCount& c = GetParam();
  // By default some classes are missing and ersNbAdd refuses their registers, which would make the
  // counts too low.
  world().missingClasses.clear();
  // Slot 3 is where the entries below look for their card; the Crate entry names slot 0 instead.
  plug(3, c.model, c.manufacturer);
  ASSERT_EQ(readConfig(c.entry), 0);
  // The dot ends the name, so that "Ge1." does not also count registers of a "Ge10".
  EXPECT_EQ(world().withPrefix(std::string(c.registered) + ".", true).size(), c.registers);
  EXPECT_EQ(world().live.size(), c.registers);
}

constexpr int kF5A = 0xF5A, kF20 = 0xF20;

// Sums keep a table's parts visible: ADC6414V1 is 18 + 31 + 64 * 5 = 369. The same card can give
// different counts under different names, as 0x120 does for BGO1 (25) and BgoBall1 (26), and one
// name can differ by card, as TriggerMK2 does with 0x940 (199) and 0x941 (207). The registered
// name is a field of its own because it need not be the entry's: TestCard7 registers under
// Clover7.
const ModuleCount kModuleCounts[] = {
    {"module Crate slot 0", 0, 0, "Crate", 39},
    {"module SlotOne1 slot 3", 0x170, kF20, "SlotOne1", 48},
    {"module Centrum1 slot 3", 0x750, kF5A, "Centrum1", 150},
    {"module BGO1 slot 3", 0x120, kF5A, "BGO1", 25},
    {"module Ge1 slot 3", 0x110, kF5A, "Ge1", 25},
    {"module ROCO1 slot 3", 0x100, kF5A, "ROCO1", 35},
    {"module VRE1 slot 3", 0x150, 0xFE0, "VRE1", 62},
    {"module Trigger1 slot 3", 0x130, kF20, "Trigger1", 175 + 16},
    {"module TriggerMK2 slot 3", 0x940, kF5A, "TriggerMK2", 199},
    {"module TriggerMK2 slot 3", 0x941, kF5A, "TriggerMK2", 199 + 8},
    // The module table, its rows again as aliases under Ge. and BGO., the
    // Ge part, five crystals and the BGO part.
    {"module Clover1 slot 3", 0x160, kF20, "Clover1", 41 + 41 + 5 + 5 * 34 + 41 + 39},
    {"module ClusterGe1 slot 3", 0x901, kF5A, "ClusterGe1", 106 + 106 + 8 * 24 + 8 * 11},
    {"module ClusterBGO1 slot 3", 0x900, kF5A, "ClusterBGO1", 88 + 88 + 16 + 16 + 3 + 19 * 16 + 19 * 3},
    {"module Saphir1 slot 3", 0x920, kF5A, "Saphir1", 118},
    {"module CsI1 slot 3", 0x950, kF5A, "CsI1", 71},
    {"module BgoBall1 slot 3", 0x120, kF5A, "BgoBall1", 26},
    {"module Icare1 slot 3", 0x500, kF5A, "Icare1", 48},
    {"module Demon1 slot 3", 0x400, kF5A, "Demon1", 44},
    {"module FVI1 slot 3", 0x930, kF5A, "FVI1", 123},
    {"module QDC6412V slot 3", 0x210, kF5A, "QDC6412V", 13},
    {"module QDC6414V1 slot 3", 0x702, kF5A, "QDC6414V1", 18 + 27 + 64 * 5},
    {"module ADC6414V1 slot 3", 0x704, kF5A, "ADC6414V1", 18 + 31 + 64 * 5},
    {"module TDR32V1 slot 3", 0x180, kF20, "TDR32V1", 824},
    {"module HRGe8x1 slot 3", 0xC00, kF5A, "HRGe8x1", 17 + 117},
    {"module ECC1 slot 3", 0xC00, kF5A, "ECC1", 17 + 117},
    {"module ESS1 slot 3", 0xC20, kF5A, "ESS1", 17 + 114},
    {"module QDC3214V1 slot 3", 0x73A, kF5A, "QDC3214V1", 18 + 33 + 32 * 6},
    {"module ADC3214V1 slot 3", 0x730, kF5A, "ADC3214V1", 18 + 33 + 32 * 6},
    {"module TDC3214V1 slot 3", 0x73F, kF5A, "TDC3214V1", 18 + 32 + 32 * 6},
    {"module GMT1 slot 3", 0x710, kF5A, "GMT1", 16},
    {"module U2M1 slot 3", 0x720, kF5A, "U2M1", 16},
    {"module GOCCE1 slot 3", 0xC10, kF5A, "GOCCE1", 265},
    {"module TGIR1 slot 3", 0xC30, kF5A, "TGIR1", 16},
    {"module TestCard7 slot 3", 0x160, kF20, "Clover7", 13},
};

// Without a name generator the tests are numbered by row, so a row inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Types, ModuleRegisterCount, ::testing::ValuesIn(kModuleCounts));

// A module type, its card's model and what one detector on it must add.
struct DetectorCount {
  const char* module;
  int model;
  std::size_t registers;  // of the detector "Det" on channel 2
};

void PrintTo(const DetectorCount& c, std::ostream* os) { *os << c.module; }

class DetectorRegisterCount : public ConfigTest, public ::testing::WithParamInterface<DetectorCount> {};

// Only names under "Det." are counted, since the module's own registers are live as well. HRGe8x1,
// for example, needs 17 + 117 + 1 + 4 * 56 = 359 for the detector alone.
TEST_P(DetectorRegisterCount, AliasesModuleNameAndOwnTables) {
  const DetectorCount& c = GetParam();
  world().missingClasses.clear();
  // One manufacturer serves every row here, so the struct holds only the model.
  plug(3, c.model, 0xF5A);
  // The module comes first because a detector is built on the module completed before it.
  ASSERT_EQ(readConfig(std::string("module ") + c.module + " slot 3 detector Det channel 2"), 0);
  // A count of 0 stands for a type that takes no detectors: the read must still return 0, yet
  // nothing may appear under "Det.".
  EXPECT_EQ(world().withPrefix("Det.", true).size(), c.registers);
}

// Aliases of the module's tables, the module-name register where the type
// has one, and the detector's own tables.
const DetectorCount kDetectorCounts[] = {
    {"BGO1", 0x120, 25 + 35},
    {"Ge1", 0x110, 25 + 37},
    {"Saphir1", 0x920, 118 + 1 + 13 + 6 + 4 + 4},
    {"CsI1", 0x950, 71 + 1 + 6 + 24},
    {"BgoBall1", 0x120, 26 + 35},
    {"Icare1", 0x500, 48 + 1 + 34},
    {"Demon1", 0x400, 44 + 1 + 35},
    {"HRGe8x1", 0xC00, 17 + 117 + 1 + 4 * 56},
    {"ECC1", 0xC00, 17 + 117 + 1 + 4 * 56},
    {"ESS1", 0xC20, 17 + 114 + 1 + 53},
    {"ADC6414V1", 0x704, 0},
    {"GOCCE1", 0xC10, 0},
};

INSTANTIATE_TEST_SUITE_P(Types, DetectorRegisterCount, ::testing::ValuesIn(kDetectorCounts));

}  // namespace
}  // namespace torva::config::testing
