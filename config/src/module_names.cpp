#include "module_names.h"

#include "messages.h"
#include "module_types.h"
#include "torva/loose_match.h"

namespace torva::config {
namespace {

// A name matches when it is at least n characters of the pattern, the
// pattern with one character wrong, or the whole pattern followed by more;
// "#" in a pattern stands for the module's one-digit number.
struct NamePattern {
  const char* pattern;
  int n;
  int code;
};

constexpr NamePattern kNamePatterns[] = {
    {"SlotOne", 7, 1},   {"Centrum", 7, 2},    {"BGO", 3, 3},          {"TriggerMK2", 10, 8}, {"Trigger", 4, 7},
    {"Clover", 6, 9},    {"ClusterGe", 9, 10}, {"ClusterBGO", 10, 11}, {"Saphir#", 7, 12},    {"CsI#", 3, 13},
    {"BgoBall#", 7, 14}, {"Icare#", 6, 15},    {"Demon#", 5, 16},      {"TDR32V", 6, 21},     {"QDC6412V", 8, 18},
    {"QDC6414V", 8, 19}, {"ADC6414V", 8, 20},  {"QDC3214V", 8, 25},    {"ADC3214V", 8, 26},   {"TDC3214V", 8, 27},
    {"GMT", 3, 28},      {"U2M", 3, 29},       {"HRGe8x#", 7, 22},     {"ESS#", 4, 24},       {"ECC#", 4, 23},
    {"GOCCE#", 6, 30},   {"TGIR#", 5, 31},     {"FVI", 3, 17},         {"Ge", 3, 4},          {"ROCO", 4, 5},
    {"VRE", 3, 6},       {"TestCard", 8, 32},
};

}  // namespace

int moduleTypeOf(const std::string& name) {
  for (const NamePattern& p : kNamePatterns)
    if (looseNameMatch(name.c_str(), p.pattern, p.n) == 0) return p.code;
  return 0;
}

int configAddModule(std::string& name, int slot) {
  if (slot == 0) return buildResourceManager(name) == 0 ? 0 : kFailedModule;
  int code = moduleTypeOf(name);
  if (code == 0) {
    announce(kError, textf("ERS: module %s in slot %d is of no known type - module ignored", name.c_str(), slot));
    return kFailedModule;
  }
  return buildModule(code, name, slot) == 0 ? code : kFailedModule;
}

}  // namespace torva::config
