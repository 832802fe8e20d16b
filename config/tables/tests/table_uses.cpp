/*
 * Gathers the table uses of all types into one flat list, makes sample builder values for a row,
 * and splits attribute texts into letter and value pairs. optionValue is built on options, so both
 * read a text alike.
 */
#include "table_uses.h"

#include <cctype>

namespace torva::tables {

// The entries point into the type tables instead of copying them, so they are valid only as long
// as those tables.
std::vector<TypedUse> allUses() {
  std::vector<TypedUse> uses;
  for (const TypeTables& t : moduleTypeTables())
    for (const TableUse& u : t.tables) uses.push_back({&t, &u, false});
  for (const TypeTables& t : detectorTypeTables())
    for (const TableUse& u : t.tables) uses.push_back({&t, &u, true});
  return uses;
}

std::vector<int> sampleArgs(const TableUse& use, const RegisterRow& row) {
  constexpr int slot = 3;
  switch (use.args) {
    case TableArgs::None:
      return {};
    case TableArgs::Slot:
      return {slot};
    case TableArgs::SlotChannel:
      return {slot, 2};
    case TableArgs::SlotChannelBase:
      return {slot, 1, 256};
    case TableArgs::SlotBaseBit:
      return {slot, 256, 5};
    case TableArgs::ChannelTable:
      return channelRowArgs(row, slot, 13);
  }
  return {};
}

std::vector<std::pair<char, std::string>> options(std::string_view text) {
  std::vector<std::pair<char, std::string>> found;
  // The index moves on by one character even after a match, so values are scanned too: "-a-b"
  // yields 'a' with "-b", then 'b' with an empty value.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '-' || !std::isalpha(static_cast<unsigned char>(text[i + 1]))) continue;
    std::size_t v = i + 2;
    while (v < text.size() && (text[v] == ' ' || text[v] == '\t' || text[v] == '=')) ++v;
    std::size_t end = v;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    found.emplace_back(text[i + 1], std::string(text.substr(v, end - v)));
  }
  return found;
}

// The last occurrence of a letter wins; nullopt means the letter is absent, unlike an empty value.
std::optional<std::string> optionValue(std::string_view text, char letter) {
  std::optional<std::string> value;
  for (const auto& [l, v] : options(text))
    if (l == letter) value = v;
  return value;
}

}  // namespace torva::tables
