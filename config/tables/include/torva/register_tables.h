// The register tables of every module and detector type that a configuration
// file can name: for each register a name suffix, its class and its attribute
// template, whose placeholders the builders fill (see TableArgs).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace torva::tables {

struct RegisterRow {
  const char* suffix;  // null in the row that ends a table
  const char* className;
  const char* attrTemplate;
  // The row was filled in by the pattern of its family or neighbours rather
  // than given with the card. Such a row carries no initial value (-i), so
  // the configuration never writes a guessed value into a module at Init.
  bool completed = false;
};
inline constexpr bool kCompleted = true;

// Rows of a table up to the row that ends it.
std::size_t rowCount(const RegisterRow* table);

// What a table's placeholders receive, in order.
enum class TableArgs {
  None,             // the template is used as it stands (resource manager)
  Slot,             // (slot)
  SlotChannel,      // (slot, channel)
  SlotChannelBase,  // (slot, channel, address base)
  SlotBaseBit,      // (slot, address base, bit)
  ChannelTable,     // (slot, channel); the row "Enable" (slot, mask word, bit): channelRowArgs
};

// What a channel-table row's placeholders get for channel n of a card in
// slot: (slot, n); the row "Enable" (slot, mask word, bit), its bit lying in
// the channel mask word of n / 8 at bit n % 8.
std::vector<int> channelRowArgs(const RegisterRow& row, int slot, int channel);

// How a builder walks a table of its type.
enum class TableWalk {
  Module,    // the row loop, in the order listed, formatted with TableArgs
  Part,      // the type's own steps: sub-parts, crystals, a table only some cards get
  Channel,   // the per-channel table, once per channel
  Detector,  // a detector table
};

struct TableUse {
  const char* name;
  const RegisterRow* rows;
  TableArgs args;
  TableWalk walk;
};

// The tables of one module type (by its type code, 0 the resource manager to
// 32 the test card) or of one detector type (by the code of the module type
// it attaches to). A detector's aliases are the rows of its module type's
// Module tables.
struct TypeTables {
  int code;
  const char* name;
  std::span<const TableUse> tables;
};

std::span<const TypeTables> moduleTypeTables();
std::span<const TypeTables> detectorTypeTables();
// null when the code has no module type / no detector builder
const TypeTables* moduleTables(int code);
const TypeTables* detectorTables(int code);

// Tables shared by several types are stored once.
extern const RegisterRow kResourceManagerTable[];
extern const RegisterRow kShortHeaderTable[];    // QDC6412V, test card
extern const RegisterRow kHeader6414Table[];     // QDC6414V, ADC6414V
extern const RegisterRow kGirHeaderTable[];      // ECC, ESS, HRGe8x
extern const RegisterRow kHeader3214Table[];     // QDC3214V, ADC3214V, TDC3214V
extern const RegisterRow kSmallGirTable[];       // GMT, U2M, TGIR
extern const RegisterRow kSlotOneTable[];
extern const RegisterRow kCentrumTable[];
extern const RegisterRow kBgoModuleTable[];
extern const RegisterRow kGermaniumModuleTable[];
extern const RegisterRow kBgoBallModuleTable[];
extern const RegisterRow kReadoutControllerTable[];
extern const RegisterRow kVreTable[];
extern const RegisterRow kTriggerTable[];
extern const RegisterRow kTriggerThresholdsTable[];
extern const RegisterRow kTriggerMk2Table[];
extern const RegisterRow kTriggerMk2RtcTable[];  // model 0x941 only
extern const RegisterRow kCloverModuleTable[];
extern const RegisterRow kCloverGePartTable[];
extern const RegisterRow kCloverCrystalTable[];
extern const RegisterRow kCloverBgoTable[];
extern const RegisterRow kClusterGeModuleTable[];
extern const RegisterRow kClusterGeCrystalTable[];
extern const RegisterRow kClusterGeDiscriminatorTable[];
extern const RegisterRow kClusterBgoModuleTable[];
extern const RegisterRow kClusterBgoPatternTable[];
extern const RegisterRow kClusterBgoCrystalTable[];
extern const RegisterRow kClusterBgoDiscriminatorTable[];
extern const RegisterRow kSaphirModuleTable[];
extern const RegisterRow kCsiModuleTable[];
extern const RegisterRow kIcareModuleTable[];
extern const RegisterRow kDemonModuleTable[];
extern const RegisterRow kFviTable[];
extern const RegisterRow kQdc6414vCardTable[];
extern const RegisterRow kQdc6414vChannelTable[];
extern const RegisterRow kAdc6414vCardTable[];
extern const RegisterRow kAdc6414vChannelTable[];
extern const RegisterRow kTdr32vTable[];
extern const RegisterRow kHrge8xCardTable[];
extern const RegisterRow kEccCardTable[];
extern const RegisterRow kEssCardTable[];
extern const RegisterRow kQdc3214vCardTable[];
extern const RegisterRow kAdc3214vCardTable[];
extern const RegisterRow kTdc3214vCardTable[];
extern const RegisterRow kChannel3214Table[];    // QDC3214V, ADC3214V
extern const RegisterRow kTdc3214vChannelTable[];
extern const RegisterRow kGocceTable[];

extern const RegisterRow kBgoDetectorTable[];
extern const RegisterRow kBgoBallDetectorTable[];
extern const RegisterRow kGermaniumDetectorTable[];
extern const RegisterRow kSaphirCfdTable[];
extern const RegisterRow kSaphirAddressTable[];
extern const RegisterRow kSaphirEnergyReadyTable[];
extern const RegisterRow kSaphirTimingReadyTable[];
extern const RegisterRow kCsiPoleZeroTable[];
extern const RegisterRow kCsiAddressTable[];
extern const RegisterRow kIcareDetectorTable[];
extern const RegisterRow kDemonDetectorTable[];
extern const RegisterRow kEccSubDetectorTable[];
extern const RegisterRow kHrge8xSubDetectorTable[];
extern const RegisterRow kEssDetectorTable[];

}  // namespace torva::tables
