// Checks that every row of a table became a register under a name prefix
// whose first attribute text is the row's template filled with the values
// a builder should have passed.
#pragma once

#include <string>
#include <vector>

#include "torva/register_tables.h"

namespace torva::config::testing {

// Adds a failure for each row that is missing or got other values.
void expectTableFilled(const std::string& prefix, const tables::RegisterRow* table, const std::vector<int>& values,
                       bool inLive = true);

}  // namespace torva::config::testing
