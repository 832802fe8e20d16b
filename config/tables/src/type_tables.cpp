// Which tables each module type and detector type walks, in order.
#include <algorithm>
#include <array>

#include "torva/register_tables.h"

namespace torva::tables {
namespace {

using A = TableArgs;
using W = TableWalk;

// Each array lists one type's tables in the order they are walked. More entries than N do not
// compile.
template <std::size_t N>
using Uses = std::array<TableUse, N>;

constexpr TableUse module(const char* name, const RegisterTable& rows) { return {name, rows, A::Slot, W::Module}; }
// Sub-parts differ in what fills their rows: the slot alone, or also a channel, or a channel and a
// base. The choice must agree with the placeholders in the table's templates, as formatTemplate
// refuses a template that asks for more values than it gets.
constexpr TableUse part(const char* name, const RegisterTable& rows, A args) { return {name, rows, args, W::Part}; }
constexpr TableUse channels(const char* name, const RegisterTable& rows) {
  return {name, rows, A::ChannelTable, W::Channel};
}
constexpr TableUse detector(const char* name, const RegisterTable& rows, A args) {
  return {name, rows, args, W::Detector};
}

// Written out without module() because that helper would pass the slot, while these rows take no
// argument.
constexpr Uses<1> kResourceManager{{{"resource manager", kResourceManagerTable, A::None, W::Module}}};
constexpr Uses<1> kSlotOne{{module("SlotOne", kSlotOneTable)}};
constexpr Uses<1> kCentrum{{module("Centrum", kCentrumTable)}};
constexpr Uses<1> kBgo{{module("BGO module", kBgoModuleTable)}};
constexpr Uses<1> kGermanium{{module("Germanium module", kGermaniumModuleTable)}};
constexpr Uses<1> kReadout{{module("readout controller", kReadoutControllerTable)}};
constexpr Uses<1> kVre{{module("VRE", kVreTable)}};
constexpr Uses<2> kTrigger{{module("Trigger", kTriggerTable), module("Trigger thresholds", kTriggerThresholdsTable)}};
// The RTC rows take only the slot, like the module rows, yet are walked as a part: args and walk
// are chosen independently.
constexpr Uses<2> kTriggerMk2{
    {module("TriggerMK2", kTriggerMk2Table), part("TriggerMK2 RTC", kTriggerMk2RtcTable, A::Slot)}};
constexpr Uses<4> kClover{{module("Clover module", kCloverModuleTable),
                       part("Clover Ge part", kCloverGePartTable, A::Slot),
                       part("Clover crystal", kCloverCrystalTable, A::SlotChannel),
                       part("Clover BGO", kCloverBgoTable, A::Slot)}};
// Crystal rows take an index that restarts with each base, 0 to 3 with 256 and again 0 to 3 with
// 384, while the discriminators are numbered straight through from 0 to 7 and take no base.
constexpr Uses<3> kClusterGe{{module("ClusterGe module", kClusterGeModuleTable),
                          part("ClusterGe crystal", kClusterGeCrystalTable, A::SlotChannelBase),
                          part("ClusterGe discriminator", kClusterGeDiscriminatorTable, A::SlotChannel)}};
constexpr Uses<4> kClusterBgo{{module("ClusterBgo module", kClusterBgoModuleTable),
                           part("ClusterBgo pattern", kClusterBgoPatternTable, A::SlotChannelBase),
                           part("ClusterBgo crystal", kClusterBgoCrystalTable, A::SlotChannelBase),
                           part("ClusterBgo discriminator", kClusterBgoDiscriminatorTable, A::SlotChannel)}};
constexpr Uses<1> kSaphir{{module("Saphir module", kSaphirModuleTable)}};
constexpr Uses<1> kCsi{{module("CsI module", kCsiModuleTable)}};
constexpr Uses<1> kBgoBall{{module("BgoBall module", kBgoBallModuleTable)}};
constexpr Uses<1> kIcare{{module("Icare module", kIcareModuleTable)}};
constexpr Uses<1> kDemon{{module("Demon module", kDemonModuleTable)}};
constexpr Uses<1> kFvi{{module("FVI", kFviTable)}};
constexpr Uses<1> kShortHeader{{module("short header", kShortHeaderTable)}};
constexpr Uses<3> kQdc6414v{{module("6414 header", kHeader6414Table), module("QDC6414V card", kQdc6414vCardTable),
                         channels("QDC6414V channel", kQdc6414vChannelTable)}};
constexpr Uses<3> kAdc6414v{{module("6414 header", kHeader6414Table), module("ADC6414V card", kAdc6414vCardTable),
                         channels("ADC6414V channel", kAdc6414vChannelTable)}};
constexpr Uses<1> kTdr32v{{module("TDR32V", kTdr32vTable)}};
constexpr Uses<2> kHrge8x{{module("GIR header", kGirHeaderTable), module("HRGe8x card", kHrge8xCardTable)}};
constexpr Uses<2> kEcc{{module("GIR header", kGirHeaderTable), module("ECC card", kEccCardTable)}};
constexpr Uses<2> kEss{{module("GIR header", kGirHeaderTable), module("ESS card", kEssCardTable)}};
// The QDC3214V and ADC3214V share both the header and the channel table, so an edit to either
// reaches both cards. The TDC3214V shares only the header.
constexpr Uses<3> kQdc3214v{{module("3214 header", kHeader3214Table), module("QDC3214V card", kQdc3214vCardTable),
                         channels("3214 channel", kChannel3214Table)}};
constexpr Uses<3> kAdc3214v{{module("3214 header", kHeader3214Table), module("ADC3214V card", kAdc3214vCardTable),
                         channels("3214 channel", kChannel3214Table)}};
constexpr Uses<3> kTdc3214v{{module("3214 header", kHeader3214Table), module("TDC3214V card", kTdc3214vCardTable),
                         channels("TDC3214V channel", kTdc3214vChannelTable)}};
// Codes 28, 29 and 31 all refer to this one list, so a change here alters three module types.
constexpr Uses<1> kSmallGir{{module("small GIR", kSmallGirTable)}};
constexpr Uses<1> kGocce{{module("GOCCE", kGocceTable)}};

// Codes must stay unique, since findCode stops at the first match. The lookup compares the code
// and not the position, so the ascending order is not needed for it.
constexpr TypeTables kModuleTypes[] = {
    {0, "resource manager", kResourceManager},
    {1, "SlotOne", kSlotOne},
    {2, "Centrum", kCentrum},
    {3, "BGO", kBgo},
    {4, "Germanium", kGermanium},
    {5, "readout controller", kReadout},
    {6, "VRE", kVre},
    {7, "Trigger", kTrigger},
    {8, "TriggerMK2", kTriggerMk2},
    {9, "Clover", kClover},
    {10, "ClusterGe", kClusterGe},
    {11, "ClusterBgo", kClusterBgo},
    {12, "Saphir", kSaphir},
    {13, "CsI", kCsi},
    {14, "BgoBall", kBgoBall},
    {15, "Icare", kIcare},
    {16, "Demon", kDemon},
    {17, "FVI", kFvi},
    {18, "QDC6412V", kShortHeader},
    {19, "QDC6414V", kQdc6414v},
    {20, "ADC6414V", kAdc6414v},
    {21, "TDR32V", kTdr32v},
    {22, "HRGe8x", kHrge8x},
    {23, "ECC", kEcc},
    {24, "ESS", kEss},
    {25, "QDC3214V", kQdc3214v},
    {26, "ADC3214V", kAdc3214v},
    {27, "TDC3214V", kTdc3214v},
    {28, "GMT", kSmallGir},
    {29, "U2M", kSmallGir},
    {30, "GOCCE", kGocce},
    {31, "TGIR", kSmallGir},
    {32, "test card", kShortHeader},
};

// The channel value does not start alike for all detectors: the overlap test passes 1 to 4 for the
// BGO, Germanium and BgoBall rows, but counts from 0 for Icare, Demon and ESS.
constexpr Uses<1> kBgoDetector{{detector("BGO detector", kBgoDetectorTable, A::SlotChannel)}};
constexpr Uses<1> kGermaniumDetector{{detector("Germanium detector", kGermaniumDetectorTable, A::SlotChannel)}};
// The base is the third value for the address rows but the second for the ready rows. Channel 10
// gives {slot, 9} for the CFD, {slot, 1, 512} for the address, {slot, 512, 2} for energy-ready and
// {slot, 512, 3} for timing-ready: the base changes from 256 to 512 after channel 8, and a
// channel's two ready bits are neighbours.
constexpr Uses<4> kSaphirDetector{{detector("Saphir CFD", kSaphirCfdTable, A::SlotChannel),
                               detector("Saphir address", kSaphirAddressTable, A::SlotChannelBase),
                               detector("Saphir energy-ready", kSaphirEnergyReadyTable, A::SlotBaseBit),
                               detector("Saphir timing-ready", kSaphirTimingReadyTable, A::SlotBaseBit)}};
constexpr Uses<2> kCsiDetector{{detector("CsI pole-zero", kCsiPoleZeroTable, A::SlotChannel),
                            detector("CsI address", kCsiAddressTable, A::SlotChannelBase)}};
constexpr Uses<1> kBgoBallDetector{{detector("BgoBall detector", kBgoBallDetectorTable, A::SlotChannel)}};
constexpr Uses<1> kIcareDetector{{detector("Icare detector", kIcareDetectorTable, A::SlotChannel)}};
constexpr Uses<1> kDemonDetector{{detector("Demon detector", kDemonDetectorTable, A::SlotChannel)}};
constexpr Uses<1> kHrge8xDetector{{detector("HRGe8x sub-detector", kHrge8xSubDetectorTable, A::SlotChannel)}};
constexpr Uses<1> kEccDetector{{detector("ECC sub-detector", kEccSubDetectorTable, A::SlotChannel)}};
constexpr Uses<1> kEssDetector{{detector("ESS detector", kEssDetectorTable, A::SlotChannel)}};

// Keyed by the same codes as kModuleTypes, so a card's code finds its detector rows too. Types
// without such rows, for example Clover with code 9, have no entry.
constexpr TypeTables kDetectorTypes[] = {
    {3, "BGO", kBgoDetector},         {4, "Germanium", kGermaniumDetector}, {12, "Saphir", kSaphirDetector},
    {13, "CsI", kCsiDetector},        {14, "BgoBall", kBgoBallDetector},    {15, "Icare", kIcareDetector},
    {16, "Demon", kDemonDetector},    {22, "HRGe8x", kHrge8xDetector},      {23, "ECC", kEccDetector},
    {24, "ESS", kEssDetector},
};

// Returns null for an unknown code. Otherwise the pointer refers to an element of one of the
// static arrays above, so it stays valid and must not be freed.
const TypeTables* findCode(std::span<const TypeTables> types, int code) {
  auto it = std::find_if(types.begin(), types.end(), [code](const TypeTables& t) { return t.code == code; });
  return it == types.end() ? nullptr : &*it;
}

}  // namespace

// A row with a null suffix ends the table and is not counted, so a table holding only that row
// gives 0. Without it the loop would read past the end.
std::size_t rowCount(const RegisterRow* table) {
  std::size_t n = 0;
  while (table[n].suffix) ++n;
  return n;
}

std::span<const TypeTables> moduleTypeTables() { return kModuleTypes; }
std::span<const TypeTables> detectorTypeTables() { return kDetectorTypes; }
const TypeTables* moduleTables(int code) { return findCode(kModuleTypes, code); }
// Null is also the normal answer for a known module type that has no detector rows, so callers
// have to check for it.
const TypeTables* detectorTables(int code) { return findCode(kDetectorTypes, code); }

}  // namespace torva::tables
