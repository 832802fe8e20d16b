// The row loop of the module and detector builders: registers are named by
// the module's or detector's name, ".", an optional group word and the row's
// suffix, and their templates are filled with the values the builder gives.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "registers.h"
#include "torva/register_tables.h"

namespace torva::config {

// A second attribute text that the row with this suffix gets after its
// template (the readout controller's and the VRE's own values).
struct RowExtra {
  std::string_view suffix;
  std::string text;
};

struct ModuleTraits {
  bool tracksLastCard = false;  // its "LastCard" row may mark the crate's last card
  bool spectrumNames = false;   // its kSpecSlot rows get their parameter's name
};

// "-i <register name less its "Addr">q0": the spectrum name a kSpecSlot
// register is initialised with.
std::string spectrumNameText(const std::string& registerName);

class RegisterRows {
 public:
  // Appends "." to name (for a module, the name its detectors then get);
  // the registers are named behind it.
  RegisterRows(std::string& name, int slot, ModuleTraits traits);
  const std::string& prefix() const { return prefix_; }
  int slot() const { return slot_; }

  // Every row as prefix + group + suffix, its template given args.
  void addTable(const tables::RegisterRow* rows, std::initializer_list<int> args, std::string_view group = {},
                std::span<const RowExtra> extras = {});
  // Every row as an alias prefix + group + suffix of target + suffix.
  void addAliases(const tables::RegisterRow* rows, std::string_view group, std::string_view target);
  // The channel table once for each channel 0 .. count - 1, under "c<n>.".
  void addChannels(const tables::RegisterRow* rows, int count);

 private:
  void trackLastCard(const PendingRegister& reg);

  const std::string& prefix_;
  int slot_;
  ModuleTraits traits_;
};

}  // namespace torva::config
