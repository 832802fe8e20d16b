/*
 * Tests whether a name leaves room for the longest register name that can be built on it, measured
 * from the module and detector type tables.
 */
#include "name_limits.h"

#include <algorithm>
#include <cstring>

#include "ers.h"
#include "torva/register_tables.h"

namespace torva::config {
namespace {

// The longest word a builder puts between a name and a row's suffix.
constexpr std::size_t kLongestGroup = sizeof "BGOSum." - 1;

// Each table ends at the row whose suffix is null.
std::size_t longestSuffix() {
  std::size_t longest = 0;
  auto scan = [&longest](std::span<const tables::TypeTables> types) {
    for (const tables::TypeTables& type : types)
      for (const tables::TableUse& use : type.tables)
        for (const tables::RegisterRow* row = use.rows; row->suffix; ++row)
          longest = std::max(longest, std::strlen(row->suffix));
  };
  scan(tables::moduleTypeTables());
  scan(tables::detectorTypeTables());
  return longest;
}

}  // namespace

bool fitsRegisterNames(std::string_view name) {
  // Worked out on the first call and then kept; the 1 is the "." after the name.
  static const std::size_t tail = 1 + kLongestGroup + longestSuffix();
  return name.size() + tail < ERS_MAX_TEXT;
}

}  // namespace torva::config
