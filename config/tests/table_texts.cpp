/*
 * Walks a table up to the row whose suffix is null and compares each filled template with the
 * first text recorded for that register.
 */
#include "table_texts.h"

#include <gtest/gtest.h>

#include "recording_fakes.h"
#include "torva/attr_template.h"

namespace torva::config::testing {

void expectTableFilled(const std::string& prefix, const tables::RegisterRow* table, const std::vector<int>& values,
                       bool inLive) {
  for (const tables::RegisterRow* row = table; row->suffix; ++row) {
    const std::string name = prefix + row->suffix;
    const FakeRegister* reg = world().find(name, inLive);
    if (!reg) {
      ADD_FAILURE() << "no register " << name;
      continue;
    }
    auto expected = tables::formatTemplate(row->attrTemplate, values);
    // This leaves the function at once, so later rows go unchecked, whereas a missing register
    // skips only its own row.
    ASSERT_TRUE(expected) << row->attrTemplate;
    EXPECT_EQ(reg->texts.at(0), *expected) << name;
  }
}

}  // namespace torva::config::testing
