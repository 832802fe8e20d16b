/*
 * Registers go to the parameter server by name and class, and the handle that comes back keeps the
 * returned index, so that attribute texts can follow either as written or filled from a row's
 * template. A refusal does not stop the caller but is tallied in one object that all these
 * functions share. A summary therefore covers one configuration only if the tally is reset before
 * it and read after it.
 */
#include "registers.h"

#include <map>

#include "ers.h"
#include "torva/attr_template.h"

namespace torva::config {
namespace {

struct Refusals {
  // Sorted by class, so the summary lists the classes in alphabetical order.
  std::map<std::string, int, std::less<>> registersByClass;
  int registers = 0;
  int attributeTexts = 0;
  std::string firstRefusedText;  // the register whose text was refused first
};

Refusals refusals;

// Aliases are counted together whatever their target.
std::string_view classOf(std::string_view classSpec) {
  return classSpec.starts_with("alias:") ? std::string_view("alias") : classSpec;
}

void countRefusedText(std::string_view registerName) {
  if (refusals.attributeTexts++ == 0) refusals.firstRefusedText = registerName;
}

}  // namespace

PendingRegister addRegister(std::string name, std::string_view classSpec) {
  // The server call needs a terminated string, which a string_view does not promise.
  const std::string spec(classSpec);
  int index = ersNbAdd(name.c_str(), spec.c_str());
  if (index < 0) {
    ++refusals.registers;
    ++refusals.registersByClass[std::string(classOf(classSpec))];
  }
  return PendingRegister(index, std::move(name));
}

void giveAttributes(int index, std::string_view text, std::string_view registerName) {
  // A refused register was counted when it was added; its texts are not counted again.
  if (index < 0) return;
  if (ersRegNewAttr(index, text.data(), static_cast<int>(text.size())) != 0) countRefusedText(registerName);
}

// The qualifier is needed because the member hides the free function of the same name.
void PendingRegister::giveAttributes(std::string_view text) const { config::giveAttributes(index_, text, name_); }

void PendingRegister::giveTemplate(const tables::RegisterRow& row, std::span<const int> args) const {
  if (index_ < 0) return;
  if (auto text = tables::formatTemplate(row.attrTemplate, args))
    giveAttributes(*text);
  else
    countRefusedText(name_);
}

void resetRefusals() { refusals = Refusals{}; }

std::string refusalSummary() {
  std::string line;
  if (refusals.registers > 0) {
    line = std::to_string(refusals.registers) + " registers refused by the parameter server (";
    const char* separator = "";
    for (const auto& [cls, count] : refusals.registersByClass) {
      line += separator + cls + " " + std::to_string(count);
      separator = ", ";
    }
    line += ")";
  }
  if (refusals.attributeTexts > 0) {
    // The separator appears only when both kinds of refusal occurred.
    if (!line.empty()) line += "; ";
    line += std::to_string(refusals.attributeTexts) +
            " attribute texts refused by their classes (first: " + refusals.firstRefusedText + ")";
  }
  return line.empty() ? line : "ERS: " + line;
}

}  // namespace torva::config
