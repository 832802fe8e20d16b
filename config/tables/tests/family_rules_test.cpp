// Completed rows as consequences of their families: each family's rule makes
// every member of it, the given ones included, and the rows completed without
// a family are of kinds that write nothing at Init.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "table_uses.h"
#include "torva/register_tables.h"

namespace torva::tables {
namespace {

TEST(MemberTemplate, AdvancesTheNumbersItsStepsName) {
  struct Case {
    FamilyRule rule;
    int member;
    const char* text;
  };
  const Case cases[] = {
      {{"-s%d -o0x0c -w16 -i5", {{{'o', 4}}}}, 1, "-s%d -o0x10 -w16 -i5"},
      {{"-s%d -o0xA2  -w16", {{{'o', 2}}}}, 7, "-s%d -o0xB0  -w16"},
      {{"-s%d -o18 -b3 -l1", {{{'o', 2}, {'b', 1}}}}, 3, "-s%d -o24 -b6 -l1"},
      {{"-s%d -o0x220 -dT -md1", {{{'m', 1}, {'o', 4}}}}, 1, "-s%d -o0x224 -dT -md2"},
      {{"-s%d -o0x100 -r1:8ns,0xff:2us -i16ns", {{{'o', 4, 8, 0x14}}}}, 8, "-s%d -o0x134 -r1:8ns,0xff:2us -i16ns"},
      {{"-s%d -o0x100 -i16ns", {{{'o', 4, 8, 0x14}}}}, 7, "-s%d -o0x11c -i16ns"},
      {{"-s%d -o0x10 -i-0.6V", {{{'i', 1}}}}, 0, "-s%d -o0x10 -i-0.6V"},
  };
  for (const Case& c : cases) EXPECT_EQ(memberTemplate(c.rule, c.member), c.text) << c.rule.firstTemplate;
}

// Every table as written, once, with its name.
std::vector<std::pair<std::string, const RegisterTable*>> writtenTables() {
  std::vector<std::pair<std::string, const RegisterTable*>> tables;
  std::set<const RegisterTable*> seen;
  for (const TypedUse& u : allUses())
    if (seen.insert(&u.use->rows).second) tables.emplace_back(u.use->name, &u.use->rows);
  return tables;
}

// The given members, the first among them, are the rule's as written with
// the card; the members it completes are what it makes of them.
TEST(FamilyRules, MakeEveryMemberOfTheirFamily) {
  for (const auto& [name, table] : writtenTables()) {
    std::set<const FamilyRule*> withFirst;
    const RegisterRow* full = table->rows();
    for (std::size_t i = 0; i < table->source().size(); ++i) {
      const RegisterRow& row = table->source()[i];
      if (!row.family) continue;
      SCOPED_TRACE(name + " " + row.suffix);
      EXPECT_EQ(row.completed, row.attrTemplate == nullptr);
      EXPECT_EQ(full[i].attrTemplate, memberTemplate(*row.family, row.member));
      if (row.member == 0 && !row.completed) withFirst.insert(row.family);
    }
    for (const RegisterRow& row : table->source()) {
      if (row.family) {
        EXPECT_TRUE(withFirst.count(row.family)) << name << " " << row.suffix << ": no given first member";
      }
    }
  }
}

// Classes that write a value at Init even without -i: a row of theirs that
// no family makes would write a guess into the module.
bool writesAtInitAnyway(const std::string& className) {
  return className == "kTiming" || className == "kAnalogOut" || className == "kLimit" || className == "kSwitch" ||
         className == "kSpecSlot";
}

TEST(FamilyRules, RowsCompletedWithoutAFamilyWriteNothingAtInit) {
  for (const auto& [name, table] : writtenTables())
    for (const RegisterRow* r = table->rows(); r->suffix; ++r) {
      if (!r->completed || r->family) continue;
      SCOPED_TRACE(name + " " + r->suffix);
      EXPECT_FALSE(writesAtInitAnyway(r->className));
      // A last-card flag is 0 unless its card is the crate's last.
      std::optional<std::string> initial = optionValue(r->attrTemplate, 'i');
      if (std::string(r->suffix) == "LastCard" && name != "Trigger")
        EXPECT_EQ(initial, "0");
      else
        EXPECT_FALSE(initial.has_value());
    }
}

// The VRE's block-access registers reach up to the base 0x403400, the last
// diagnostic buffer, five of them 0x400 apart from 0x402400.
TEST(FamilyRules, VreDiagnosticBuffersReachTheTopOfItsMemory) {
  long highest = 0;
  for (const auto& [name, table] : writtenTables())
    for (const RegisterRow* r = table->rows(); r->suffix; ++r)
      if (std::string(r->className) == "kWordArray")
        if (auto base = optionValue(r->attrTemplate, 'a'); base && base->starts_with("0x"))
          highest = std::max(highest, std::stol(*base, nullptr, 16));
  EXPECT_EQ(highest, 0x403400);
  const RegisterRow* vre = kVreTable.rows();
  for (const RegisterRow* r = vre; r->suffix; ++r) {
    if (std::string(r->suffix) == "DiagBuf5") {
      EXPECT_EQ(optionValue(r->attrTemplate, 'a'), "0x403400");
    }
  }
}

}  // namespace
}  // namespace torva::tables
