/*
 * Turns table rows into registers named prefix + group + suffix. Rows are walked up to a null
 * suffix, and each real register gets its template before any further attributes. The vxiEnd
 * globals carry the last card from one module to the next.
 */
#include "register_rows.h"

#include <algorithm>
#include <cstring>

#include "torva/config.h"

int vxiEndSlot = 0;
int vxiEndReg = 0;

namespace torva::config {
namespace {

bool isSpecSlot(const tables::RegisterRow& row) { return std::strcmp(row.className, "kSpecSlot") == 0; }

}  // namespace

// Swaps the last four characters for "q0": "M.SpecAddr" gives "-i M.Specq0".
std::string spectrumNameText(const std::string& registerName) {
  constexpr std::size_t kAddr = sizeof "Addr" - 1;
  std::string_view parameter(registerName);
  parameter.remove_suffix(std::min(kAddr, parameter.size()));
  return "-i " + std::string(parameter) + "q0";
}

// Changes the caller's string, which is how builders hand back the name with its ".".
RegisterRows::RegisterRows(std::string& name, int slot, ModuleTraits traits)
    : prefix_(name += '.'), slot_(slot), traits_(traits) {}

void RegisterRows::addTable(const tables::RegisterRow* rows, std::initializer_list<int> args, std::string_view group,
                            std::span<const RowExtra> extras) {
  const std::string head = prefix_ + std::string(group);
  for (const tables::RegisterRow* row = rows; row->suffix; ++row) {
    PendingRegister reg = addRegister(head + row->suffix, row->className);
    reg.giveTemplate(*row, std::span<const int>(args.begin(), args.size()));
    for (const RowExtra& extra : extras)
      if (extra.suffix == row->suffix) reg.giveAttributes(extra.text);
    if (traits_.tracksLastCard && std::strcmp(row->suffix, "LastCard") == 0) trackLastCard(reg);
    if (traits_.spectrumNames && isSpecSlot(*row)) reg.giveAttributes(spectrumNameText(reg.name()));
  }
}

// Aliases get no template and take no part in last-card tracking.
void RegisterRows::addAliases(const tables::RegisterRow* rows, std::string_view group, std::string_view target) {
  const std::string head = prefix_ + std::string(group);
  for (const tables::RegisterRow* row = rows; row->suffix; ++row)
    addRegister(head + row->suffix, "alias:" + std::string(target) + row->suffix);
}

// Channel 5 of "Q1." gets names under "Q1.c5."; its "Addr" row points to "Q1.Adc5". The traits are
// not applied here.
void RegisterRows::addChannels(const tables::RegisterRow* rows, int count) {
  for (int channel = 0; channel < count; ++channel) {
    const std::string head = prefix_ + "c" + std::to_string(channel) + ".";
    for (const tables::RegisterRow* row = rows; row->suffix; ++row) {
      PendingRegister reg = addRegister(head + row->suffix, row->className);
      reg.giveTemplate(*row, tables::channelRowArgs(*row, slot_, channel));
      if (std::strcmp(row->suffix, "Addr") == 0) reg.giveAttributes("-i " + prefix_ + "Adc" + std::to_string(channel));
    }
  }
}

// The highest slot wins whatever the build order: after slots 3, 7 and 5 the end stays at 7. An
// equal slot does not replace the first.
void RegisterRows::trackLastCard(const PendingRegister& reg) {
  if (slot_ <= vxiEndSlot) return;
  vxiEndSlot = slot_;
  vxiEndReg = reg.index();
}

}  // namespace torva::config
