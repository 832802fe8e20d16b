// Completing a family's members from its rule, and the tables that hold them.
#include <cctype>
#include <cstdio>
#include <string_view>

#include "torva/register_tables.h"

namespace torva::tables {
namespace {

bool isOptionStart(std::string_view text, std::size_t i) {
  return text[i] == '-' && i + 1 < text.size() && std::isalpha(static_cast<unsigned char>(text[i + 1])) &&
         (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t');
}

// value with the number that follows its leading letters advanced by delta,
// written as it was: decimal, or hexadecimal with the same prefix, case and
// least number of digits ("0x0c" + 4 is "0x10", "0xA2" + 2 is "0xA4").
std::string advanced(std::string_view value, long delta) {
  std::size_t at = 0;
  while (at < value.size() && std::isalpha(static_cast<unsigned char>(value[at]))) ++at;
  const bool hex = value.substr(at, 2) == "0x" || value.substr(at, 2) == "0X";
  const std::size_t digitsAt = hex ? at + 2 : at;
  std::size_t end = digitsAt;
  bool upper = false;
  while (end < value.size() && (hex ? std::isxdigit(static_cast<unsigned char>(value[end]))
                                    : std::isdigit(static_cast<unsigned char>(value[end])))) {
    upper = upper || std::isupper(static_cast<unsigned char>(value[end]));
    ++end;
  }
  if (end == digitsAt) return std::string(value);  // no number to advance
  long number = std::stol(std::string(value.substr(digitsAt, end - digitsAt)), nullptr, hex ? 16 : 10) + delta;
  char digits[32];
  std::snprintf(digits, sizeof digits, hex ? (upper ? "%0*lX" : "%0*lx") : "%0*ld",
                hex ? static_cast<int>(end - digitsAt) : 1, number);
  return std::string(value.substr(0, digitsAt)) + digits + std::string(value.substr(end));
}

}  // namespace

std::string memberTemplate(const FamilyRule& family, int member) {
  const std::string_view text = family.firstTemplate;
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!isOptionStart(text, i)) {
      out += text[i++];
      continue;
    }
    const char letter = text[i + 1];
    std::size_t end = text.find_first_of(" \t", i + 2);
    if (end == std::string_view::npos) end = text.size();
    std::string_view value = text.substr(i + 2, end - i - 2);
    out.append(text.substr(i, 2));
    long delta = 0;
    for (const FamilyStep& step : family.steps)
      if (step.option == letter)
        delta += step.step * member + (step.jumpFrom > 0 && member >= step.jumpFrom ? step.jump : 0);
    if (delta != 0)
      out += advanced(value, delta);
    else
      out.append(value);
    i = end;
  }
  return out;
}

const RegisterRow* RegisterTable::rows() const {
  std::call_once(once_, [this] {
    bool complete = true;
    for (const RegisterRow& row : source_) complete = complete && (row.attrTemplate || !row.suffix);
    if (complete) return;
    auto* filled = new Filled;  // kept for the life of the process
    filled->templates.reserve(source_.size());
    for (const RegisterRow& row : source_) {
      RegisterRow full = row;
      if (row.suffix && !row.attrTemplate) {
        filled->templates.push_back(memberTemplate(*row.family, row.member));
        full.attrTemplate = filled->templates.back().c_str();
      }
      filled->rows.push_back(full);
    }
    filled_ = filled;
  });
  return filled_ ? filled_->rows.data() : source_.data();
}

}  // namespace torva::tables
