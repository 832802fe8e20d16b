// Detector type names as people write them in attribute texts: the first
// letter (either case) picks the candidates, tried in order with the loose
// name match.
#include <cctype>
#include <string>

#include "selections.h"
#include "torva/loose_match.h"

namespace torva::classes {
namespace {

struct Candidate {
  const char* name;
  int least;  // characters an abbreviation needs
  int type;
};

constexpr Candidate kA[] = {{"ADC3214V", 8, 15}, {"ADC6414V", 8, 13}};
constexpr Candidate kC[] = {{"Clover", 4, 2}, {"Cluster", 4, 3}, {"CsI", 3, 5}, {"Centrum", 4, 22}};
constexpr Candidate kE[] = {{"ECC", 3, 7}, {"ESS", 3, 8}};
constexpr Candidate kG[] = {{"germanium", 2, 0}, {"Germanium", 2, 0}, {"GOCCE", 5, 9}};
constexpr Candidate kQ[] = {{"QDC6414V", 8, 11}, {"QDC6412V", 8, 12}, {"QDC3214V", 8, 14}};
constexpr Candidate kT[] = {{"TriggerMK2", 10, 20}, {"TDR32V", 6, 17}, {"Trig", 4, 19},
                            {"TGIR", 4, 10},        {"TDC3214V", 8, 16}};

template <std::size_t N>
int firstMatch(const std::string& text, const Candidate (&candidates)[N]) {
  // A whole name wins over a loose match of an earlier candidate: one
  // differing character would otherwise make "QDC6412V" a "QDC6414V".
  for (const Candidate& c : candidates)
    if (text == c.name) return c.type;
  for (const Candidate& c : candidates)
    if (looseNameMatch(text.c_str(), c.name, c.least) == 0) return c.type;
  return kUnknownDetector;
}

}  // namespace

int detectorTypeNamed(std::string_view value) {
  std::string text(value);
  switch (std::toupper(static_cast<unsigned char>(text.empty() ? 0 : text[0]))) {
    case 'A': return firstMatch(text, kA);
    case 'B': return 1;
    case 'C': return firstMatch(text, kC);
    case 'E': return firstMatch(text, kE);
    case 'F': return 18;
    case 'G': return firstMatch(text, kG);
    case 'H': return 6;
    case 'I': return 21;
    case 'Q': return firstMatch(text, kQ);
    case 'S': return 4;
    case 'T': return firstMatch(text, kT);
    default: return kUnknownDetector;
  }
}

}  // namespace torva::classes
