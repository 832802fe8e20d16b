// Every row's template, filled with values of the kind its builder passes,
// is accepted by its class's WtAttr.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "plugin_harness.h"
#include "table_uses.h"
#include "torva/attr_template.h"

namespace torva::tables {
namespace {

using torva::classes::testing::classLibrary;
using torva::classes::testing::Register;

std::set<std::string> builtClasses() {
  std::set<std::string> names;
  std::stringstream list(TORVA_CLASS_NAMES);
  for (std::string name; std::getline(list, name, ',');) names.insert(name);
  return names;
}

// Classes that the tables name but the system has no library for: their
// registers exist only where such a library is installed.
const std::set<std::string> kNoLibrary{"kOutside", "kWordArray"};

// Rows that their class refuses as the tables give them.
const std::map<std::pair<std::string, std::string>, const char*> kRefused{
    {{"Demon module", "Insp.A1.Channel"}, "kSwitch knows no detector type Demon"},
    {{"Demon module", "Insp.A2.Channel"}, "kSwitch knows no detector type Demon"},
    {{"Demon module", "Insp.D1.Channel"}, "kSwitch knows no detector type Demon"},
    {{"Demon module", "Insp.D2.Channel"}, "kSwitch knows no detector type Demon"},
    {{"Demon module", "Insp.V.Channel"}, "kSwitch knows no detector type Demon"},
    {{"ESS detector", "PatternWidth"}, "its initial value i275ns is no number"},
};

std::set<std::string> tableClasses() {
  std::set<std::string> names;
  for (const TypedUse& u : allUses())
    for (const RegisterRow* r = u.use->rows; r->suffix; ++r) names.insert(r->className);
  return names;
}

class EveryRow : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryRow, ParsesWithItsClass) {
  const std::string& cls = GetParam();
  if (kNoLibrary.count(cls)) GTEST_SKIP() << cls << " has no library in the system";
  if (!builtClasses().count(cls)) GTEST_SKIP() << "the " << cls << " class library is not built yet";
  int rows = 0;
  for (const TypedUse& u : allUses()) {
    for (const RegisterRow* r = u.use->rows; r->suffix; ++r) {
      if (cls != r->className) continue;
      ++rows;
      std::optional<std::string> text = formatTemplate(r->attrTemplate, sampleArgs(*u.use, *r));
      ASSERT_TRUE(text);
      Register reg(classLibrary(cls));
      int result = reg.wtAttr(*text);
      auto refused = kRefused.find({u.use->name, r->suffix});
      if (refused != kRefused.end())
        EXPECT_NE(result, 0) << u.use->name << " " << r->suffix << " should be refused: " << refused->second;
      else
        EXPECT_EQ(result, 0) << u.use->name << " " << r->suffix << " [" << *text << "]";
    }
  }
  EXPECT_GT(rows, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryClass, EveryRow, ::testing::ValuesIn(tableClasses()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace torva::tables
