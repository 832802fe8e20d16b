// The configuration's road into ParamServer's pending database. Registers
// and attribute texts that ParamServer refuses (a class library that cannot
// be loaded, a full table, a text the class rejects) are counted, so that
// one summary line reports them after the file instead of none at all.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "torva/register_tables.h"

namespace torva::config {

class PendingRegister {
 public:
  PendingRegister(int index, std::string name) : index_(index), name_(std::move(name)) {}
  // The index ersNbAdd gave, or -1 when the register was refused.
  int index() const { return index_; }
  const std::string& name() const { return name_; }
  // Hands the register an attribute text (nothing for a refused register).
  void giveAttributes(std::string_view text) const;
  // The row's template with its placeholders filled by args; a template that
  // does not fit args is counted as a refused text.
  void giveTemplate(const tables::RegisterRow& row, std::span<const int> args) const;

 private:
  int index_;
  std::string name_;
};

PendingRegister addRegister(std::string name, std::string_view classSpec);
// An attribute text for the pending register at index (nothing when < 0).
void giveAttributes(int index, std::string_view text, std::string_view registerName);

void resetRefusals();
// One line saying what was refused since the last reset, "" when nothing.
std::string refusalSummary();

}  // namespace torva::config
