/*
 * Builds a module from its type code. buildModule finds the code's row in kModuleTypes, refuses a
 * name too long for its registers, and hands the row to its builder, which checks the card and
 * then adds the registers through RegisterRows. Constructing RegisterRows appends "." to the name,
 * so whatever needs the bare name, or may still refuse the module, comes before it. Ordinary rows
 * come from moduleTables; Clover and Cluster types add aliases and crystal tables on top. The
 * exported ersAdd functions take the same path from a character buffer.
 */
#include "module_types.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>

#include "card_check.h"
#include "kTableLoad.h"
#include "messages.h"
#include "name_limits.h"
#include "register_rows.h"
#include "torva/config.h"
#include "vxi.h"

namespace torva::config {
namespace {

using namespace torva::tables;

// Declared ahead because Builder takes a ModuleType and ModuleType holds a Builder.
struct ModuleType;
using Builder = int (*)(const ModuleType& type, std::string& name, int slot);

// A row of kModuleTypes. The builder receives the row itself, so one function such as
// buildStandard serves many types that differ in card, traits and tables.
struct ModuleType {
  int code;
  CardIdentity card;
  ModuleTraits traits;
  Builder build;
  int channels = 0;  // channels of the per-channel table, 0 for none
};

// The tables a type walks in its row loop: its module tables, then its
// per-channel table; a type's own parts (TableWalk::Part) are its builder's.
void addTypeTables(RegisterRows& regs, const ModuleType& type, std::span<const RowExtra> extras = {}) {
  // The result of moduleTables is dereferenced at once, so a code listed in kModuleTypes needs an
  // entry there too.
  for (const TableUse& use : moduleTables(type.code)->tables) {
    // The extras reach module rows alone; channel rows are added without them.
    if (use.walk == TableWalk::Module) regs.addTable(use.rows, {regs.slot()}, {}, extras);
    if (use.walk == TableWalk::Channel) regs.addChannels(use.rows, type.channels);
  }
}

// Every module table row again, as an alias under a group word.
void aliasTypeTables(RegisterRows& regs, const ModuleType& type, std::string_view group) {
  // The target is the module's own prefix: for "Clover1." and the group "Ge.", the name
  // "Clover1.Ge." + suffix stands for "Clover1." + suffix.
  aliasModuleTables(regs, type.code, group, regs.prefix());
}

// "GeA." ... : a group word of a crystal, by its index from 'A'.
std::string crystal(std::string_view word, int index) {
  // Index 0 gives "GeA." and index 4 gives "GeE."; the "." is part of the group word because
  // addTable puts the suffix straight after it.
  return std::string(word) + static_cast<char>('A' + index) + ".";
}

// For types that need nothing beyond their tables. The card is checked before RegisterRows exists,
// so a refused card leaves name without the "." and adds no register.
int buildStandard(const ModuleType& type, std::string& name, int slot) {
  if (!checkCard(type.card, slot).proceed) return -1;
  RegisterRows regs(name, slot, type.traits);
  addTypeTables(regs, type);
  return 0;
}

// The BGO and Germanium cards name their module from the serial-number
// register when it can be read.
int buildNamedBySerial(const ModuleType& type, std::string& name, int slot, char letter) {
  if (!checkCard(type.card, slot).proceed) return -1;
  int serial = 0;
  // The name must be replaced before RegisterRows takes it as prefix. Serial 1234 (0x4D2) with
  // letter 'B' gives "B#04d2"; the mask keeps the number to four hex digits. When the read fails,
  // the name from the caller stays.
  if (vxiShortRead(slot, 8, 16, &serial) == 0) name = textf("%c#%04x", letter, serial & 0xFFFF);
  RegisterRows regs(name, slot, type.traits);
  addTypeTables(regs, type);
  return 0;
}

int buildBgo(const ModuleType& type, std::string& name, int slot) { return buildNamedBySerial(type, name, slot, 'B'); }

int buildGermanium(const ModuleType& type, std::string& name, int slot) {
  return buildNamedBySerial(type, name, slot, 'G');
}

// The controller's "EndSub.ROCO" starts at the number that ends its name.
int buildReadout(const ModuleType& type, std::string& name, int slot) {
  if (!checkCard(type.card, slot).proceed) return -1;
  const std::size_t n = name.size();
  // Looks at the last character but one: "ROCO12" has '1' there and yields "-i 12", while "ROCO3"
  // has 'O' there and yields "-i 3". The inner min keeps substr in range for an empty name.
  const bool twoDigits = n >= 2 && name[n - 2] >= '0' && name[n - 2] <= '9';
  const RowExtra number[] = {{"EndSub.ROCO", "-i " + name.substr(n - std::min<std::size_t>(n, twoDigits ? 2 : 1))}};
  RegisterRows regs(name, slot, type.traits);
  addTypeTables(regs, type, number);
  return 0;
}

// The VRE's tokens carry its module number, the number after the first
// three characters of its name: 0-127, so that number / 16 + 248 stays one
// byte.
int buildVre(const ModuleType& type, std::string& name, int slot) {
  // Stays -1, which the range check below refuses, when the name has no more than three
  // characters.
  long number = -1;
  if (name.size() > 3) {
    const char* digits = name.c_str() + 3;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an older ERANGE would otherwise
    // refuse a good number.
    errno = 0;
    // Base 0 takes the C prefixes: "VRE0x1F" is 31 and "VRE010" is octal, 8. Text after the number
    // is ignored.
    number = std::strtol(digits, &end, 0);
    if (end == digits || errno == ERANGE) number = -1;
  }
  // Refused ahead of checkCard, so a module without a usable number does not get as far as its
  // card.
  if (number < 0 || number > 127) {
    announce(kError, textf("ERS: VRE module %s holds no module number 0-127 - module ignored", name.c_str()));
    return -1;
  }
  if (!checkCard(type.card, slot).proceed) return -1;
  // Number 37 gives hi = 37 / 16 + 248 = 250 (0xfa) and lo = 5, so Start_Token becomes "-i
  // 0x05fa0000" and End_Token "-i 0x35fa0000". lo stays one hex digit and hi two, which keeps each
  // token at eight digits.
  const unsigned hi = static_cast<unsigned>(number / 16 + 248), lo = static_cast<unsigned>(number % 16);
  const RowExtra tokens[] = {{"Start_Token", textf("-i 0x0%x%x0000", lo, hi)},
                             {"End_Token", textf("-i 0x3%x%x0000", lo, hi)},
                             {"Event_TokenL", textf("-i 0x1%x%x0000", lo, hi)},
                             {"Event_TokenH", textf("-i 0x2%x%x0000", lo, hi)}};
  RegisterRows regs(name, slot, type.traits);
  addTypeTables(regs, type, tokens);
  return 0;
}

// The card is reset before its registers are added: 0x08 cleared and the
// reset bit of 0x86 pulsed. A write the bus refuses is said; the registers
// are added all the same.
int buildTrigger(const ModuleType& type, std::string& name, int slot) {
  if (!checkCard(type.card, slot).proceed) return -1;
  bool reset = true;
  // The order matters: 0x8000 sets the reset bit and the last write clears it again. vxiWrite
  // stands left of && so that the remaining writes still go out after one has failed.
  for (auto [offset, value] : {std::pair{0x08, 0}, {0x86, 0x8000}, {0x86, 0}})
    reset = vxiWrite(slot, 0, offset, 16, value) == 0 && reset;
  if (!reset) announce(kError, textf("ERS: Trigger module %s in slot %d could not be reset", name.c_str(), slot));
  RegisterRows regs(name, slot, type.traits);
  addTypeTables(regs, type);
  return 0;
}

// Only the card of model 0x941 carries the real-time clock.
int buildTriggerMk2(const ModuleType& type, std::string& name, int slot) {
  // The whole check is kept, not just proceed, because the model it found decides about the clock
  // table.
  CardCheck check = checkCard(type.card, slot);
  if (!check.proceed) return -1;
  RegisterRows regs(name, slot, type.traits);
  addTypeTables(regs, type);
  if (check.model == 0x941) regs.addTable(kTriggerMk2RtcTable, {slot});
  return 0;
}

int buildClover(const ModuleType& type, std::string& name, int slot) {
  // Runs ahead of the card check, so it is done even when the card is then refused.
  supTableInit();
  if (!checkCard(type.card, slot).proceed) return -1;
  RegisterRows regs(name, slot, type.traits);
  addTypeTables(regs, type);
  // The module's rows appear under three names: plain, under "Ge." and under "BGO."; the last two
  // are aliases of the first. The part tables that follow add real registers under the same group
  // words.
  aliasTypeTables(regs, type, "Ge.");
  regs.addTable(kCloverGePartTable, {slot}, "Ge.");
  // The five groups GeA to GeE take the table argument i + 1, so GeA gets 1 and GeE gets 5.
  for (int i = 0; i < 5; ++i) regs.addTable(kCloverCrystalTable, {slot, i + 1}, crystal("Ge", i));
  aliasTypeTables(regs, type, "BGO.");
  regs.addTable(kCloverBgoTable, {slot}, "BGO.");
  return 0;
}

int buildClusterGe(const ModuleType& type, std::string& name, int slot) {
  if (!checkCard(type.card, slot).proceed) return -1;
  RegisterRows regs(name, slot, type.traits);
  addTypeTables(regs, type);
  aliasTypeTables(regs, type, "Global.");
  // Eight crystals in two halves: GeA to GeD use 0-3 with 256, GeE to GeH use 0-3 again with 384.
  // The discriminator table below counts straight through, so GeE has 0 and 384 here but 4 there.
  for (int i = 0; i < 4; ++i) regs.addTable(kClusterGeCrystalTable, {slot, i, 256}, crystal("Ge", i));
  for (int i = 0; i < 4; ++i) regs.addTable(kClusterGeCrystalTable, {slot, i, 384}, crystal("Ge", 4 + i));
  for (int i = 0; i < 8; ++i) regs.addTable(kClusterGeDiscriminatorTable, {slot, i}, crystal("Ge", i));
  return 0;
}

int buildClusterBgo(const ModuleType& type, std::string& name, int slot) {
  if (!checkCard(type.card, slot).proceed) return -1;
  RegisterRows regs(name, slot, type.traits);
  addTypeTables(regs, type);
  aliasTypeTables(regs, type, "Global.");
  regs.addTable(kClusterBgoPatternTable, {slot, 0, 256});
  // The sum takes the places after the crystals: channel 4 of block 640, whose crystals use 0-3,
  // and discriminator 19, after 0-18.
  regs.addTable(kClusterBgoCrystalTable, {slot, 4, 640}, "BGOSum.");
  regs.addTable(kClusterBgoDiscriminatorTable, {slot, 19}, "BGOSum.");
  // The 19 crystals BGOA .. BGOS lie in four blocks: the channel of a
  // block's first crystal, the block's base and its number of crystals.
  struct Block {
    int channel, base, count;
  };
  // Runs on across the blocks and so gives each crystal its letter: BGOA to BGOE are channels 1-5
  // of base 256, BGOF starts again at channel 0 of base 384, and BGOS, index 18, is channel 3 of
  // base 640.
  int crystals = 0;
  for (const Block& block : {Block{1, 256, 5}, Block{0, 384, 5}, Block{0, 512, 5}, Block{0, 640, 4}})
    for (int i = 0; i < block.count; ++i, ++crystals)
      regs.addTable(kClusterBgoCrystalTable, {slot, block.channel + i, block.base}, crystal("BGO", crystals));
  // crystals is now 19, the sum of the block counts; the discriminators ignore the blocks and use
  // the crystal index itself.
  for (int i = 0; i < crystals; ++i) regs.addTable(kClusterBgoDiscriminatorTable, {slot, i}, crystal("BGO", i));
  return 0;
}

// The test card always goes on, and stands in for a Clover named by the
// character after "TestCard".
int buildTestCard(const ModuleType& type, std::string& name, int slot) {
  // The result is dropped on purpose of going on: the check still runs, but no outcome stops the
  // build.
  checkCard(type.card, slot);
  // "TestCard3" becomes "Clover3"; with eight characters or fewer nothing is left to take and the
  // name is "Clover". The min keeps substr from throwing on a short name. The registers still come
  // from the tables of code 32, not those of the Clover.
  name = "Clover" + name.substr(std::min<std::size_t>(8, name.size()), 1);
  RegisterRows regs(name, slot, type.traits);
  addTypeTables(regs, type);
  return 0;
}

// The two flags work in RegisterRows::addTable: tracksLastCard lets a "LastCard" row move the end
// of the card chain, spectrumNames gives kSpecSlot rows a spectrum name.
constexpr ModuleTraits kLastCard{true, false};
constexpr ModuleTraits kLastCardSpectra{true, true};
constexpr ModuleTraits kSpectra{false, true};
constexpr ModuleTraits kPlain{false, false};
constexpr int kF5A = 0xF5A, kF20 = 0xF20;
constexpr OnBadCard kRefuse = OnBadCard::Refuse;

// One row for each code 1-32, found by its code and not by its position. Some types list the same
// model, such as 3 and 14 (0x120), 9 and 32 (0x160) or 22 and 23 (0xC00), so there the code chosen
// by the caller, not the card, decides which registers are built. The trailing 64 or 32 is the
// channel count that addTypeTables hands to addChannels; a type that gains a channel table needs
// one.
const ModuleType kModuleTypes[] = {
    {1, {kF20, "not SlotOne module", {0x170, "is a SlotOne module"}}, kLastCard, buildStandard},
    {2, {kF5A, "not an centrum module", {0x750, "is an centrum module"}}, kLastCardSpectra, buildStandard},
    {3, {kF5A, "not BGO module", {0x120, "is a BGO module"}}, kLastCard, buildBgo},
    {4, {kF5A, "not germanium module", {0x110, "is a Ge module"}}, kLastCard, buildGermanium},
    {5, {kF5A, "not ROCO module", {0x100, nullptr}, {}, kRefuse, false}, kPlain, buildReadout},
    {6, {0xFE0, "not VRE(STR8080)", {0x150, "is a VRE(STR8080) module"}, {}, kRefuse}, kPlain, buildVre},
    {7, {kF20, "not Trig module", {0x130, "is a Trig module"}, {}, kRefuse}, kSpectra, buildTrigger},
    {8,
     {kF5A,
      "not Trigger MK2 module",
      {0x940, "is a Trigger MK2 module"},
      {0x941, "is a Trigger MK2 module (Nordel Version)"}},
     kLastCardSpectra,
     buildTriggerMk2},
    {9, {kF20, "not clover module", {0x160, "is a Clover module"}}, kLastCardSpectra, buildClover},
    {10, {kF5A, "not Cluster Ge module", {0x901, "is a Cluster Ge module"}}, kLastCardSpectra, buildClusterGe},
    {11, {kF5A, "not Cluster BGO module", {0x900, "is a Cluster BGO module"}}, kLastCardSpectra, buildClusterBgo},
    {12, {kF5A, "not a Saphir module", {0x920, "is a Saphir module"}}, kLastCard, buildStandard},
    {13, {kF5A, "not an CsI module", {0x950, "is an CsI module"}}, kLastCard, buildStandard},
    {14, {kF5A, "not BgoBall module", {0x120, "is a BgoBall module"}}, kLastCard, buildStandard},
    {15, {kF5A, "not an Icare module", {0x500, "is an Icare module"}}, kLastCard, buildStandard},
    {16, {kF5A, "not an Demon module", {0x400, "is an Demon module"}}, kLastCard, buildStandard},
    {17, {kF5A, "not FVI module", {0x930, "is a FVI module"}}, kLastCardSpectra, buildStandard},
    {18, {kF5A, "not an QDC6412V module", {0x210, "is an QDC6412V module"}}, kLastCard, buildStandard},
    {19, {kF5A, "not an QDC6414V module", {0x702, "is an QDC6414V module"}}, kLastCard, buildStandard, 64},
    {20, {kF5A, "not an ADC6414V module", {0x704, "is an ADC6414V module"}}, kLastCard, buildStandard, 64},
    {21, {kF20, "not TDR32V module", {0x180, "is a TDR32V module"}}, kLastCard, buildStandard},
    {22, {kF5A, "not a HRGe8x module", {0xC00, "is a HRGe8x module"}}, kLastCard, buildStandard},
    {23, {kF5A, "not a ECC module", {0xC00, "is a ECC module"}}, kLastCard, buildStandard},
    {24, {kF5A, "not a ESS module", {0xC20, "is a ESS module"}}, kLastCard, buildStandard},
    {25, {kF5A, "not an QDC3214V module", {0x73A, "is an QDC3214V module"}}, kLastCard, buildStandard, 32},
    {26, {kF5A, "not an ADC3214V module", {0x730, "is an ADC3214V module"}}, kLastCard, buildStandard, 32},
    {27, {kF5A, "not an TDC3214V module", {0x73F, "is an TDC3214V module"}}, kLastCard, buildStandard, 32},
    {28, {kF5A, "not an GMT module", {0x710, "is an GMT module"}}, kLastCard, buildStandard},
    {29, {kF5A, "not an U2M module", {0x720, "is an U2M module"}}, kLastCard, buildStandard},
    {30, {kF5A, "not a GOCCE module", {0xC10, "is a GOCCE module"}}, kLastCardSpectra, buildStandard},
    {31, {kF5A, "not an TGIR module", {0xC30, "is an TGIR module"}}, kLastCard, buildStandard},
    {32, {kF20, "not Clover module", {0x160, "is a Clover module"}, {}, OnBadCard::Continue}, kLastCard, buildTestCard},
};

// Reports the name itself, so callers just return -1. Both callers ask before a card is checked or
// a register added.
bool refusedAsTooLong(const std::string& name) {
  if (fitsRegisterNames(name)) return false;
  announce(kError, textf("ERS: module name %s is too long for its registers - module ignored", name.c_str()));
  return true;
}

// The exported builders work on the caller's buffer of ERS_CONFIG_NAME_SIZE
// bytes; a name that fits its registers always fits the buffer with its ".".
int buildModuleInBuffer(int code, char* buffer, int slot) {
  if (!buffer) return -1;
  // strnlen stops at the buffer size, so a buffer without a NUL is not read past its end.
  std::string name(buffer, strnlen(buffer, ERS_CONFIG_NAME_SIZE));
  int result = code == 0 ? buildResourceManager(name) : buildModule(code, name, slot);
  // Copied back on success alone, with the NUL, so after a failure the caller still finds the name
  // it passed.
  if (result == 0 && name.size() < ERS_CONFIG_NAME_SIZE) std::memcpy(buffer, name.c_str(), name.size() + 1);
  return result;
}

}  // namespace

// An unknown code, such as 0 or kFailedModule, returns -1 without a message; it is tested first,
// so type is valid when its builder is called. Each -1 is returned before name is changed, so a
// failed build leaves the name as it was.
int buildModule(int code, std::string& name, int slot) {
  auto type = std::find_if(std::begin(kModuleTypes), std::end(kModuleTypes),
                           [code](const ModuleType& t) { return t.code == code; });
  if (type == std::end(kModuleTypes) || refusedAsTooLong(name)) return -1;
  return type->build(*type, name, slot);
}

// Channel tables are left out, as are a type's own parts; only tables walked once per module get
// aliases.
void aliasModuleTables(RegisterRows& rows, int code, std::string_view group, std::string_view target) {
  for (const TableUse& use : moduleTables(code)->tables)
    if (use.walk == TableWalk::Module) rows.addAliases(use.rows, group, target);
}

// No card is checked, since these registers belong to slot 0 and not to a module type. With kPlain
// a row here cannot become the last card.
int buildResourceManager(std::string& name) {
  if (refusedAsTooLong(name)) return -1;
  RegisterRows regs(name, 0, kPlain);
  regs.addTable(kResourceManagerTable, {});
  return 0;
}

}  // namespace torva::config

using torva::config::buildModuleInBuffer;

// Returns nothing, so a refused name shows in the message and in the buffer, which is left without
// the added ".".
void ersAddResourceManager(char* moduleName) { buildModuleInBuffer(0, moduleName, 0); }

// Each use defines one exported function with its type code fixed; the slot and the result pass
// straight through.
#define TORVA_MODULE_BUILDER(function, code) \
  int function(char* moduleName, int slot) { return buildModuleInBuffer(code, moduleName, slot); }

// The code is what selects the row of kModuleTypes; the function name is not checked against it,
// so the two have to be kept in step by hand.
TORVA_MODULE_BUILDER(ersAddSlotOneModule, 1)
TORVA_MODULE_BUILDER(ersAddCentrumModule, 2)
TORVA_MODULE_BUILDER(ersAddBGOModule, 3)
TORVA_MODULE_BUILDER(ersAddGermaniumModule, 4)
TORVA_MODULE_BUILDER(ersAddReadoutModule, 5)
TORVA_MODULE_BUILDER(ersAddVREModule, 6)
TORVA_MODULE_BUILDER(ersAddTriggerModule, 7)
TORVA_MODULE_BUILDER(ersAddTriggerMK2Module, 8)
TORVA_MODULE_BUILDER(ersAddCloverModule, 9)
TORVA_MODULE_BUILDER(ersAddClusterGeModule, 10)
TORVA_MODULE_BUILDER(ersAddClusterBgoModule, 11)
TORVA_MODULE_BUILDER(ersAddSaphirModule, 12)
TORVA_MODULE_BUILDER(ersAddCsIModule, 13)
TORVA_MODULE_BUILDER(ersAddBgoBallModule, 14)
TORVA_MODULE_BUILDER(ersAddIcareModule, 15)
TORVA_MODULE_BUILDER(ersAddDemonModule, 16)
TORVA_MODULE_BUILDER(ersAddFVIModule, 17)
TORVA_MODULE_BUILDER(ersAddQDC6412VModule, 18)
TORVA_MODULE_BUILDER(ersAddQDC6414VModule, 19)
TORVA_MODULE_BUILDER(ersAddADC6414VModule, 20)
TORVA_MODULE_BUILDER(ersAddTDR32VModule, 21)
TORVA_MODULE_BUILDER(ersAddHRGe8xModule, 22)
TORVA_MODULE_BUILDER(ersAddECCModule, 23)
TORVA_MODULE_BUILDER(ersAddESSModule, 24)
TORVA_MODULE_BUILDER(ersAddQDC3214VModule, 25)
TORVA_MODULE_BUILDER(ersAddADC3214VModule, 26)
TORVA_MODULE_BUILDER(ersAddTDC3214VModule, 27)
TORVA_MODULE_BUILDER(ersAddGMTModule, 28)
TORVA_MODULE_BUILDER(ersAddU2MModule, 29)
TORVA_MODULE_BUILDER(ersAddGOCCEModule, 30)
TORVA_MODULE_BUILDER(ersAddTGIRModule, 31)
TORVA_MODULE_BUILDER(ersAddTestCardModule, 32)
