// What the table tests share: every use of every table, the sample values
// a builder would pass to a row, and the options of an attribute text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "torva/register_tables.h"

namespace torva::tables {

struct TypedUse {
  const TypeTables* type;
  const TableUse* use;
  bool detector;
};

// The tables of every module type, then those of every detector type.
std::vector<TypedUse> allUses();

// Values of the kind the builder passes to this row of this table, for a
// card in slot 3: channel 13 of a channel table, channel 2 and base 256 ...
std::vector<int> sampleArgs(const TableUse& use, const RegisterRow& row);

// The options of an attribute text in the order a class's scan meets them:
// every dash followed by a letter starts one, its value begins after blanks
// and '=' and runs to the next blank.
std::vector<std::pair<char, std::string>> options(std::string_view text);
std::optional<std::string> optionValue(std::string_view text, char letter);

}  // namespace torva::tables
