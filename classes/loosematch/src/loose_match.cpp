#include "torva/loose_match.h"

namespace torva {

int looseNameMatch(const char* text, const char* pattern, int n) {
  if (!text || !pattern) return -1;
  int differences = 0;
  int at = 0;
  for (; pattern[at]; ++at) {
    if (text[at] == 0) {
      // An abbreviation must be long enough and exact; the text must end
      // here, so the next character is never read.
      return at >= n && differences == 0 ? 0 : -1;
    }
    if (text[at] != pattern[at] && ++differences == 2) return -1;
  }
  // Same length with at most one difference, or the whole pattern exactly
  // with more text after it.
  return text[at] == 0 || differences == 0 ? 0 : -1;
}

}  // namespace torva
