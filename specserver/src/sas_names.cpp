/*
 * Serves one page of a spectrum listing. Each call walks the spectrum list from the cookie's
 * index, skips names the pattern rejects, and stops at the reply budget, the entry limit or the
 * end of the list. No state is kept between calls: passing the last entry's cookie back in resumes
 * the walk just after it.
 */
#include <algorithm>

#include "sas_error.h"
#include "sas_names.h"
#include "sas_spectrum.h"

namespace {

// Any pattern but these filters lists every spectrum: one without a pattern
// character, "*" itself, and one ending in "/*".
bool isFilter(std::string_view pattern) {
  if (pattern.find_first_of("*?[") == std::string_view::npos) return false;
  if (pattern == "*") return false;
  return !(pattern.size() > 1 && pattern.ends_with("/*"));
}

// Sixteen bytes plus the name padded to a multiple of four: a name of 5 characters costs 16 + 8 =
// 24.
int32_t entryCost(std::string_view name) { return 16 + static_cast<int32_t>((name.size() + 3) & ~std::size_t{3}); }

}  // namespace

int sasReadNames(std::string_view pattern, std::vector<sasListedName>& entries, int32_t size,
                 bool& end, int32_t cookie) {
  entries.clear();
  int32_t budget = std::min(size, SAS_NAMES_BUDGET) - 12;
  sasSetErrorCode(SAS_E_NONE);
  end = false;
  if (sasDebug(SAS_DEBUG_NAMES)) sasPrintf("SAS: read names from cookie = %d\n", cookie);
  bool filter = isFilter(pattern);
  const auto& list = sasSpectrumList();
  std::size_t index = cookie > 0 ? static_cast<std::size_t>(cookie) : 0;
  for (; index < list.size(); ++index) {
    std::string_view name = list[index]->name;
    if (filter) {
      if (sasDebug(SAS_DEBUG_NAMES))
        sasPrintf("SAS: sasPatternMatch %.*s with %.*s\n", static_cast<int>(pattern.size()), pattern.data(),
                  static_cast<int>(name.size()), name.data());
      if (sasPatternMatch(pattern, name) != 0) {
        if (sasDebug(SAS_DEBUG_NAMES)) sasPrintf("SAS: pattern NOT matched.\n");
        continue;
      }
      if (sasDebug(SAS_DEBUG_NAMES)) sasPrintf("SAS: pattern matched.\n");
    }
    budget -= entryCost(name);
    // The name that did not fit is not listed and index stays on it, so end remains false.
    if (budget < 0) break;
    entries.push_back({name, static_cast<uint32_t>(index + 1)});
    if (entries.size() == SAS_NAMES_PER_REPLY) {
      // Steps past the entry just listed, so a page that fills on the last name still sets end.
      ++index;
      break;
    }
  }
  if (index >= list.size()) end = true;
  if (sasDebug(SAS_DEBUG_NAMES)) sasPrintf("SAS: read names returning cookie = %zu\n", index);
  if (entries.empty() && !end) {
    sasSetErrorCode(SAS_E_NOMORE);
    return SAS_ERROR;
  }
  return SAS_OK;
}
