// Listing spectrum names by pattern, a page at a time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct sasListedName {
  std::string_view name;  // refers to the name held by the list of spectra
  uint32_t cookie;        // continues the listing after this entry
};

// A reply holds at most this many entries, and no more than the budget.
inline constexpr std::size_t SAS_NAMES_PER_REPLY = 1024;
inline constexpr int32_t SAS_NAMES_BUDGET = 8192;

// Lists the names matching pattern from list index cookie on, within the
// reply budget size. end is set when the list was exhausted. -1 with
// SAS_E_NOMORE when nothing fitted while names remain.
int sasReadNames(std::string_view pattern, std::vector<sasListedName>& entries, int32_t size,
                 bool& end, int32_t cookie);

// 0 when name matches pattern ("*", "?", and sets "[a,b-c,1-20]"), -1 when not.
int sasPatternMatch(std::string_view pattern, std::string_view name);
