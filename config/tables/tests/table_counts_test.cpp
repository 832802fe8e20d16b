// The tables as a whole: sizes per table and per class, shared tables stored
// once, placeholders matching what the builders pass.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "table_uses.h"
#include "torva/attr_template.h"
#include "torva/register_tables.h"

namespace torva::tables {
namespace {

// One expected table, matched by its name against the uses that allUses returns.
struct TableSize {
  const char* name;
  std::size_t rows;
  bool partlyGiven;  // only some rows come with the card; the rest are completed
};

// Every table with its size; the tables whose rows come only in part are the
// large modules and the VRE (and the HRGe8x card, built on the ECC card).
const TableSize kTableSizes[] = {
    {"resource manager", 39, false},     {"short header", 13, false},
    {"6414 header", 18, false},          {"GIR header", 17, false},
    {"3214 header", 18, false},          {"small GIR", 16, false},
    {"SlotOne", 48, false},              {"Centrum", 150, true},
    {"BGO module", 25, false},           {"Germanium module", 25, false},
    {"BgoBall module", 26, false},       {"readout controller", 35, false},
    {"VRE", 62, true},                   {"Trigger", 175, true},
    {"Trigger thresholds", 16, false},   {"TriggerMK2", 199, true},
    {"TriggerMK2 RTC", 8, false},        {"Clover module", 41, false},
    {"Clover Ge part", 5, false},        {"Clover crystal", 34, false},
    {"Clover BGO", 39, false},           {"ClusterGe module", 106, true},
    {"ClusterGe crystal", 24, false},    {"ClusterGe discriminator", 11, false},
    {"ClusterBgo module", 88, true},     {"ClusterBgo pattern", 16, false},
    {"ClusterBgo crystal", 16, false},   {"ClusterBgo discriminator", 3, false},
    {"Saphir module", 118, true},        {"CsI module", 71, true},
    {"Icare module", 48, false},         {"Demon module", 44, false},
    {"FVI", 123, true},                  {"QDC6414V card", 27, false},
    {"QDC6414V channel", 5, false},      {"ADC6414V card", 31, false},
    {"ADC6414V channel", 5, false},      {"TDR32V", 824, true},
    {"HRGe8x card", 117, true},          {"ECC card", 117, true},
    {"ESS card", 114, true},             {"QDC3214V card", 33, false},
    {"ADC3214V card", 33, false},        {"TDC3214V card", 32, false},
    {"3214 channel", 6, false},          {"TDC3214V channel", 6, false},
    {"GOCCE", 265, true},                {"BGO detector", 35, false},
    {"BgoBall detector", 35, false},     {"Germanium detector", 37, false},
    {"Saphir CFD", 13, false},           {"Saphir address", 6, false},
    {"Saphir energy-ready", 4, false},   {"Saphir timing-ready", 4, false},
    {"CsI pole-zero", 6, false},         {"CsI address", 24, false},
    {"Icare detector", 34, false},       {"Demon detector", 35, false},
    {"ECC sub-detector", 56, false},     {"HRGe8x sub-detector", 56, false},
    {"ESS detector", 53, false},
};

// Counts a table once for each type that uses it. The 61 tables of kTableSizes hold 3690 rows; the
// sharers listed in SharedTablesAreStoredOnce add 9 uses and 139 rows, which makes 70 and 3829.
// Changing a shared table therefore moves these totals by a multiple of the change: one more row
// in "GIR header" adds 3.
TEST(TableCounts, TotalsOverEveryUseOfATable) {
  std::size_t uses = 0, rows = 0;
  std::map<std::string, int> perClass;
  for (const TypedUse& u : allUses()) {
    ++uses;
    // A row with a null suffix ends each array, so the loop needs no length and the end row is not
    // counted.
    for (const RegisterRow* r = u.use->rows; r->suffix; ++r) {
      ++rows;
      ++perClass[r->className];
    }
  }
  EXPECT_EQ(uses, 70u);
  EXPECT_EQ(rows, 3829u);
  // These counts add up to the 3829 rows above. Comparing whole maps also makes a class name that
  // is not listed here fail the test.
  const std::map<std::string, int> expected{
      {"kBitField", 2604}, {"kWord16", 582},   {"kAnalogOut", 222}, {"kSpecSlot", 116}, {"kSwitch", 100},
      {"kTiming", 64},     {"kWordArray", 41}, {"kLimit", 26},      {"kOutside", 25},   {"kQueuePort", 18},
      {"kCardBoot", 7},    {"kDrain", 5},      {"kScaled", 5},      {"kFlipBit", 4},    {"kDspBoot", 2},
      {"kLocator", 2},     {"kFpgaLoad", 2},   {"kTableLoad", 1},   {"kAnalogIn", 1},   {"kGateImage", 1},
      {"kCodeLoad", 1}};
  EXPECT_EQ(perClass, expected);
}

TEST(TableCounts, EveryTableHasItsSize) {
  std::map<std::string, const RegisterRow*> byName;
  // A shared table is entered again by each of its users and the last one stays;
  // SharedTablesAreStoredOnce checks that they all point to the same array.
  for (const TypedUse& u : allUses()) byName[u.use->name] = u.use->rows;
  // Equal sizes together with the lookup of each listed name rule out a table that is missing from
  // kTableSizes.
  ASSERT_EQ(byName.size(), std::size(kTableSizes));
  for (const TableSize& t : kTableSizes) {
    SCOPED_TRACE(t.name);
    // Has to stop the test here: operator[] on an absent name would insert a null pointer, which
    // the row loop below would then dereference.
    ASSERT_TRUE(byName.count(t.name));
    EXPECT_EQ(rowCount(byName[t.name]), t.rows);
    std::size_t completed = 0;
    // Counts the rows flagged as completed. A table marked partlyGiven needs at least one and any
    // other table must have none, so the flag in kTableSizes has to follow the data.
    for (const RegisterRow* r = byName[t.name]; r->suffix; ++r) completed += r->completed;
    if (t.partlyGiven)
      EXPECT_GT(completed, 0u);
    else
      EXPECT_EQ(completed, 0u);
  }
}

// Checks both directions: one name must lead to one array, and one array to one name. Addresses
// are compared rather than contents, so a second copy with identical rows fails as well.
TEST(TableCounts, SharedTablesAreStoredOnce) {
  std::map<std::string, std::set<const RegisterRow*>> arraysOfName;
  std::map<const RegisterRow*, std::set<std::string>> namesOfArray;
  for (const TypedUse& u : allUses()) {
    arraysOfName[u.use->name].insert(u.use->rows);
    namesOfArray[u.use->rows].insert(u.use->name);
  }
  for (const auto& [name, arrays] : arraysOfName) EXPECT_EQ(arrays.size(), 1u) << name;
  for (const auto& [array, names] : namesOfArray) EXPECT_EQ(names.size(), 1u) << *names.begin();
  // The headers serve several types each.
  const std::map<std::string, int> sharers{{"short header", 2}, {"6414 header", 2}, {"GIR header", 3},
                                           {"3214 header", 3},  {"small GIR", 3},   {"3214 channel", 2}};
  std::map<std::string, int> users;
  for (const TypedUse& u : allUses()) ++users[u.use->name];
  // A name without users reads as 0 from the map and fails the comparison, so renaming a table
  // means renaming it here too.
  for (const auto& [name, n] : sharers) EXPECT_EQ(users[name], n) << name;
}

// Rows whose template uses fewer values than their builder passes: the
// ready tables of the Saphir detector place these fields at fixed bits and
// leave the bit number unused.
const std::set<std::pair<std::string, std::string>> kFewerPlaceholders{
    {"Saphir energy-ready", "Energy.ShiftCtrl"},
    {"Saphir energy-ready", "Energy.SSEnable"},
    {"Saphir timing-ready", "Timing.ShiftCtrl"},
    {"Saphir timing-ready", "Timing.SSEnable"},
};

// Compares the number of sample values for a row with the number of placeholders in its template,
// then formats the template with those same values.
TEST(TableCounts, PlaceholdersMatchWhatTheBuilderPasses) {
  for (const TypedUse& u : allUses()) {
    for (const RegisterRow* r = u.use->rows; r->suffix; ++r) {
      SCOPED_TRACE(std::string(u.use->name) + " " + r->suffix);
      int passed = static_cast<int>(sampleArgs(*u.use, *r).size());
      int used = placeholderCount(r->attrTemplate);
      // The listed rows must use exactly one value fewer, not just at most as many, so a row whose
      // template gains the missing placeholder has to leave the list.
      if (kFewerPlaceholders.count({u.use->name, r->suffix}))
        EXPECT_EQ(used, passed - 1);
      else
        EXPECT_EQ(used, passed);
      EXPECT_TRUE(formatTemplate(r->attrTemplate, sampleArgs(*u.use, *r)).has_value());
    }
  }
}

// The name set starts afresh for each type, so two types may use the same suffix, but two module
// tables of one type may not.
TEST(TableCounts, NamesFitAndAreUniqueWithinAType) {
  for (const TypeTables& type : moduleTypeTables()) {
    std::set<std::string> names;
    for (const TableUse& use : type.tables) {
      // Tables walked in another way are left out, so neither the length limit nor uniqueness is
      // checked for them here.
      if (use.walk != TableWalk::Module) continue;
      for (const RegisterRow* r = use.rows; r->suffix; ++r) {
        EXPECT_LE(std::string(r->suffix).size(), 31u) << r->suffix;
        // insert reports false in second when the suffix is already in the set, which pins the
        // failure on the repeated row.
        EXPECT_TRUE(names.insert(r->suffix).second) << type.name << " repeats " << r->suffix;
      }
    }
  }
}

}  // namespace
}  // namespace torva::tables
