// The register tables of every module and detector type that a configuration
// file can name: for each register a name suffix, its class and its attribute
// template, whose placeholders the builders fill (see TableArgs).
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace torva::tables {

// How one number of a family's templates advances from member to member:
// the number in the value of `option` ("-o0x40", "-b3", "-md1") grows by
// `step` per member, and by `jump` more from member `jumpFrom` on (a family
// whose run of registers skips a block that other registers hold).
struct FamilyStep {
  char option = 0;
  long step = 0;
  int jumpFrom = 0;  // 0: no jump
  long jump = 0;
};

// A family: rows of one class whose names differ in one number. Its rule is
// its first member's template, given with the card (access, ranges, initial
// value and all), and how the numbers advance; every other member's
// template follows from it. Members given with the card as well must be
// what the rule makes of them.
struct FamilyRule {
  const char* firstTemplate;
  std::array<FamilyStep, 2> steps{};
};

// The template of member `member` of a family.
std::string memberTemplate(const FamilyRule& family, int member);

struct RegisterRow {
  const char* suffix;  // null in the row that ends a table
  const char* className;
  // The attribute template; null in a member that its family's rule
  // completes (RegisterTable fills it in).
  const char* attrTemplate;
  // The row was not given with the card: filled in by its family's rule or,
  // for a row of no family, by the pattern of its neighbours (those carry no
  // initial value unless their kind always has one, such as "LastCard").
  bool completed = false;
  const FamilyRule* family = nullptr;  // the row's family, if any
  int member = 0;                      // its place there, the first being 0
};
inline constexpr bool kCompleted = true;

// The first member of a family, whose template is the rule's.
constexpr RegisterRow firstOf(const char* suffix, const char* className, const FamilyRule& family) {
  return {suffix, className, family.firstTemplate, false, &family, 0};
}
// A member given with the card: its template must be the rule's.
constexpr RegisterRow givenMember(const char* suffix, const char* className, const char* attrTemplate,
                                  const FamilyRule& family, int member) {
  return {suffix, className, attrTemplate, false, &family, member};
}
// A member the rule completes.
constexpr RegisterRow completedMember(const char* suffix, const char* className, const FamilyRule& family,
                                      int member) {
  return {suffix, className, nullptr, true, &family, member};
}

// A table as written (given rows, rows of no family completed by hand, and
// family members the rules complete), read as its full rows: the completed
// members' templates are made once, on first use.
class RegisterTable {
 public:
  template <std::size_t N>
  constexpr RegisterTable(const RegisterRow (&rows)[N]) : source_(rows) {}
  RegisterTable(const RegisterTable&) = delete;
  RegisterTable& operator=(const RegisterTable&) = delete;

  // The rows, ended by a row whose suffix is null.
  const RegisterRow* rows() const;
  operator const RegisterRow*() const { return rows(); }
  // The rows as written, templates of completed members null.
  std::span<const RegisterRow> source() const { return source_; }

 private:
  struct Filled {
    std::vector<std::string> templates;
    std::vector<RegisterRow> rows;
  };
  std::span<const RegisterRow> source_;
  mutable std::once_flag once_;
  mutable const Filled* filled_ = nullptr;
};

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
  const RegisterTable& rows;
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
extern const RegisterTable kResourceManagerTable;
extern const RegisterTable kShortHeaderTable;    // QDC6412V, test card
extern const RegisterTable kHeader6414Table;     // QDC6414V, ADC6414V
extern const RegisterTable kGirHeaderTable;      // ECC, ESS, HRGe8x
extern const RegisterTable kHeader3214Table;     // QDC3214V, ADC3214V, TDC3214V
extern const RegisterTable kSmallGirTable;       // GMT, U2M, TGIR
extern const RegisterTable kSlotOneTable;
extern const RegisterTable kCentrumTable;
extern const RegisterTable kBgoModuleTable;
extern const RegisterTable kGermaniumModuleTable;
extern const RegisterTable kBgoBallModuleTable;
extern const RegisterTable kReadoutControllerTable;
extern const RegisterTable kVreTable;
extern const RegisterTable kTriggerTable;
extern const RegisterTable kTriggerThresholdsTable;
extern const RegisterTable kTriggerMk2Table;
extern const RegisterTable kTriggerMk2RtcTable;  // model 0x941 only
extern const RegisterTable kCloverModuleTable;
extern const RegisterTable kCloverGePartTable;
extern const RegisterTable kCloverCrystalTable;
extern const RegisterTable kCloverBgoTable;
extern const RegisterTable kClusterGeModuleTable;
extern const RegisterTable kClusterGeCrystalTable;
extern const RegisterTable kClusterGeDiscriminatorTable;
extern const RegisterTable kClusterBgoModuleTable;
extern const RegisterTable kClusterBgoPatternTable;
extern const RegisterTable kClusterBgoCrystalTable;
extern const RegisterTable kClusterBgoDiscriminatorTable;
extern const RegisterTable kSaphirModuleTable;
extern const RegisterTable kCsiModuleTable;
extern const RegisterTable kIcareModuleTable;
extern const RegisterTable kDemonModuleTable;
extern const RegisterTable kFviTable;
extern const RegisterTable kQdc6414vCardTable;
extern const RegisterTable kQdc6414vChannelTable;
extern const RegisterTable kAdc6414vCardTable;
extern const RegisterTable kAdc6414vChannelTable;
extern const RegisterTable kTdr32vTable;
extern const RegisterTable kHrge8xCardTable;
extern const RegisterTable kEccCardTable;
extern const RegisterTable kEssCardTable;
extern const RegisterTable kQdc3214vCardTable;
extern const RegisterTable kAdc3214vCardTable;
extern const RegisterTable kTdc3214vCardTable;
extern const RegisterTable kChannel3214Table;    // QDC3214V, ADC3214V
extern const RegisterTable kTdc3214vChannelTable;
extern const RegisterTable kGocceTable;

extern const RegisterTable kBgoDetectorTable;
extern const RegisterTable kBgoBallDetectorTable;
extern const RegisterTable kGermaniumDetectorTable;
extern const RegisterTable kSaphirCfdTable;
extern const RegisterTable kSaphirAddressTable;
extern const RegisterTable kSaphirEnergyReadyTable;
extern const RegisterTable kSaphirTimingReadyTable;
extern const RegisterTable kCsiPoleZeroTable;
extern const RegisterTable kCsiAddressTable;
extern const RegisterTable kIcareDetectorTable;
extern const RegisterTable kDemonDetectorTable;
extern const RegisterTable kEccSubDetectorTable;
extern const RegisterTable kHrge8xSubDetectorTable;
extern const RegisterTable kEssDetectorTable;

}  // namespace torva::tables
