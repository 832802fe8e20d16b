#include "detector_types.h"

#include <algorithm>
#include <cstring>

#include "messages.h"
#include "module_types.h"
#include "name_limits.h"
#include "register_rows.h"
#include "torva/config.h"

namespace torva::config {
namespace {

using namespace torva::tables;

// Every kSpecSlot row of a detector gets its parameter's spectrum name.
constexpr ModuleTraits kDetectorTraits{false, true};

// Far beyond the channels of any card, and small enough that the channel
// numbers and bits a builder derives from a channel (four sub-detectors to a
// channel, two bits) stay within an int.
constexpr int kLargestChannel = 0xFFFF;

// The four sub-detectors A to D of a detector on channel ch use the
// sub-detector table's channels 4(ch - 1) to 4(ch - 1) + 3.
void addSubDetectors(RegisterRows& d, const RegisterRow* table, int ch) {
  for (int i = 0; i < 4; ++i)
    d.addTable(table, {d.slot(), 4 * (ch - 1) + i}, std::string(1, static_cast<char>('A' + i)) + ".");
}

// The text of "<detector>.ModuleName" (class "generic"), from the module's
// name with its ".".
using ModuleNameText = std::string (*)(const std::string& modulePrefix);

std::string moduleNameWithDot(const std::string& prefix) { return "-n" + prefix + " -pro"; }
std::string moduleNameAsString(const std::string& prefix) {
  return "-n" + prefix.substr(0, prefix.empty() ? 0 : prefix.size() - 1) + " -pro -tstring";
}

struct DetectorType {
  int code;
  ModuleNameText moduleName;  // null: no module-name register
  void (*addOwnTables)(RegisterRows& d, int ch);
};

const DetectorType kDetectorTypes[] = {
    {3, nullptr,
     [](RegisterRows& d, int ch) {
       d.addTable(kBgoDetectorTable, {d.slot(), ch});
     }},
    {4, nullptr,
     [](RegisterRows& d, int ch) {
       d.addTable(kGermaniumDetectorTable, {d.slot(), ch});
     }},
    // Channels 1-8 lie in the block at 256, channels 9-16 in the one at 512.
    {12, moduleNameWithDot,
     [](RegisterRows& d, int ch) {
       const bool first = ch <= 8;
       const int base = first ? 256 : 512;
       d.addTable(kSaphirCfdTable, {d.slot(), ch - 1});
       d.addTable(kSaphirAddressTable, {d.slot(), first ? ch - 1 : ch - 9, base});
       d.addTable(kSaphirEnergyReadyTable, {d.slot(), base, first ? 2 * ch - 2 : 2 * ch - 18});
       d.addTable(kSaphirTimingReadyTable, {d.slot(), base, first ? 2 * ch - 1 : 2 * ch - 17});
     }},
    // Channels 1-4 lie in the block at 256, the others in the one at 384.
    {13, moduleNameAsString,
     [](RegisterRows& d, int ch) {
       const bool first = ch <= 4;
       d.addTable(kCsiPoleZeroTable, {d.slot(), ch - 1});
       d.addTable(kCsiAddressTable, {d.slot(), first ? ch - 1 : ch - 5, first ? 256 : 384});
     }},
    {14, nullptr,
     [](RegisterRows& d, int ch) {
       d.addTable(kBgoBallDetectorTable, {d.slot(), ch});
     }},
    {15, moduleNameWithDot,
     [](RegisterRows& d, int ch) {
       d.addTable(kIcareDetectorTable, {d.slot(), ch - 1});
     }},
    {16, moduleNameWithDot,
     [](RegisterRows& d, int ch) {
       d.addTable(kDemonDetectorTable, {d.slot(), ch - 1});
     }},
    {22, moduleNameWithDot, [](RegisterRows& d, int ch) { addSubDetectors(d, kHrge8xSubDetectorTable, ch); }},
    {23, moduleNameWithDot, [](RegisterRows& d, int ch) { addSubDetectors(d, kEccSubDetectorTable, ch); }},
    {24, moduleNameWithDot,
     [](RegisterRows& d, int ch) {
       d.addTable(kEssDetectorTable, {d.slot(), ch - 1});
     }},
};

// What the exported detector builders do with the caller's names, each read
// no further than the name buffers they are documented to take.
void buildDetectorFromNames(int code, const char* moduleName, const char* detectorName, int slot, int channel) {
  if (!moduleName || !detectorName) return;
  BuiltModule module{std::string(moduleName, strnlen(moduleName, ERS_CONFIG_NAME_SIZE)), slot, code};
  buildDetector(module, std::string(detectorName, strnlen(detectorName, ERS_CONFIG_NAME_SIZE)), channel);
}

}  // namespace

void buildDetector(const BuiltModule& module, const std::string& detectorName, int channel) {
  auto type = std::find_if(std::begin(kDetectorTypes), std::end(kDetectorTypes),
                           [&module](const DetectorType& t) { return t.code == module.code; });
  if (type == std::end(kDetectorTypes)) return;
  if (channel < -kLargestChannel || channel > kLargestChannel) {
    announce(kError, textf("ERS: detector %s: channel %d is beyond any card's channels - detector ignored",
                           detectorName.c_str(), channel));
    return;
  }
  if (!fitsRegisterNames(detectorName) || !fitsRegisterNames(module.prefix)) {
    announce(kError,
             textf("ERS: detector name %s is too long for its registers - detector ignored", detectorName.c_str()));
    return;
  }
  std::string name = detectorName;
  RegisterRows d(name, module.slot, kDetectorTraits);
  aliasModuleTables(d, module.code, {}, module.prefix);
  if (type->moduleName)
    addRegister(d.prefix() + "ModuleName", "generic").giveAttributes(type->moduleName(module.prefix));
  type->addOwnTables(d, channel);
}

}  // namespace torva::config

using torva::config::buildDetectorFromNames;

#define TORVA_DETECTOR_BUILDER(function, code)                                             \
  void function(const char* moduleName, const char* detectorName, int slot, int channel) { \
    buildDetectorFromNames(code, moduleName, detectorName, slot, channel);                 \
  }

TORVA_DETECTOR_BUILDER(ersAddBGODetector, 3)
TORVA_DETECTOR_BUILDER(ersAddGermaniumDetector, 4)
TORVA_DETECTOR_BUILDER(ersAddSaphirDetector, 12)
TORVA_DETECTOR_BUILDER(ersAddCsIDetector, 13)
TORVA_DETECTOR_BUILDER(ersAddBgoBallDetector, 14)
TORVA_DETECTOR_BUILDER(ersAddIcareDetector, 15)
TORVA_DETECTOR_BUILDER(ersAddDemonDetector, 16)
TORVA_DETECTOR_BUILDER(ersAddHRGe8xDetector, 22)
TORVA_DETECTOR_BUILDER(ersAddECCDetector, 23)
TORVA_DETECTOR_BUILDER(ersAddESSDetector, 24)
