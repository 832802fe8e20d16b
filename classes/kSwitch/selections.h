// The names kSwitch knows: detector types, module-type rows (the module
// outputs a selection is routed to) and the selection lists of each detector
// type and row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace torva::classes {

// Detector types 0-22 are named; 23 is "no recognised type".
inline constexpr int kUnknownDetector = 23;
// The types whose selections are lists of names, and the ADC6414V, whose
// registers cannot be read back as the Clover's cannot.
inline constexpr int kGermanium = 0, kBgo = 1, kClover = 2, kAdc6414 = 13, kTrigger = 19;
const char* detectorName(int type);  // "?" for 23 and anything unknown
// The type a person's text names (first letter, then the loose name match);
// kUnknownDetector when it names none.
int detectorTypeNamed(std::string_view text);

struct ModuleRow {
  const char* name;  // null for the row that ends the table
  uint8_t kind;      // 0 analog, 1 digital, 2 monitor, 3 other, 4 none
};
inline constexpr int kModuleRowCount = 10;
inline constexpr int kNoModuleRow = 9;
inline constexpr uint8_t kNoListKind = 4;
const ModuleRow& moduleRow(int row);  // kNoModuleRow for any row out of range
// The first row whose name the text begins with; kNoModuleRow when none.
int moduleRowNamed(std::string_view text);

// How a list's entries are coded in the register field (selection_codes.cpp).
enum class Layout : uint8_t {
  halfRegister,      // channel code and entry, in half a shared register
  halfRegisterSix,   // the same with code 6
  digital,           // channel code and entry; entries from 16 on code 7
  bgoAnalog,         // channel code and entry
  bgoDigital,        // channel code and entry; entries 0x100 on entry code 11
  cloverDigitalSix,  // code 6 and entry
  geMonitor,         // channel groups of four entries; 0x100 and 0x200 entries
  cloverMonitor,     // the same with four channels in the first group
  bgoMonitor,        // entries in groups 1 and 2; 0x100 entries per channel
  cloverMonitorSix,  // the entry number is the field value
  trigAnalog,        // entry with bit 3
  trigDigital,       // entry with bit 6
};

struct Selection {
  const char* name;
  int entry;
};

struct SelectionList {
  const char* label;  // "L1" ... "L14"
  Layout layout;
  std::span<const Selection> entries;
};

// The list a register of this detector type, row kind and channel selects
// from; null when there is none.
const SelectionList* selectionList(int detector, int kind, unsigned channel);
// Every list, for tests.
std::span<const SelectionList> selectionLists();

// The entry of the first selection of this exact name.
std::optional<int> entryNamed(const SelectionList& list, std::string_view name);
// The name of the first selection with this entry; null when none has it.
const char* entryName(const SelectionList& list, int entry);

}  // namespace torva::classes
