/*
 * Holds the process's four look-up tables and computes three of them. supTableInit splits each
 * 13-bit index into its two bit groups and stores one code per rule. Until it has run those three
 * stay zeros; the fourth is filled through the reference that suppressionTable returns. A name's
 * position in kNames is its table number, so names and tables must keep the same order.
 */
#include "suppression_tables.h"

#include <bit>

#include "kTableLoad.h"

namespace torva::classes {
namespace {

std::array<SuppressionTable, 4> tables{};
bool built = false;

constexpr const char* kNames[] = {"Simple", "Exactly-One-Ge", "Ignore-Opposite-Corner", "File",
                                  "None"};

// Codes for the parts of an index: lo = bits 0-7, hi = bits 8-12.
int16_t simple(unsigned hi, unsigned lo) {
  if (hi && lo) return 11;
  if (hi) return 6;
  if (lo) return 9;
  return 0;
}

int16_t exactlyOneGe(unsigned hi, unsigned lo) {
  if (!lo && std::has_single_bit(hi)) return 6;
  if (hi && !lo) return 3;
  return simple(hi, lo);
}

// Each of bits 8-11 tolerates a pair of low-group bits: its opposite corner.
// Bit 12 tolerates every low-group bit.
int16_t ignoreOppositeCorner(unsigned hi, unsigned lo) {
  if (!hi || !lo) return simple(hi, lo);
  constexpr unsigned kTolerated[4] = {0x30, 0xC0, 0x03, 0x0C};
  // Bit 12 is left out of the loop, so on its own it gives 14 with any low group. Index 0x0310
  // gives 11: bit 8 tolerates 0x10, but bit 9 does not.
  for (unsigned bit = 0; bit < 4; ++bit)
    if ((hi & (0x100u << bit)) && (lo & ~kTolerated[bit])) return 11;
  return 14;
}

}  // namespace

// at() throws std::out_of_range for kNoTable and for negative numbers.
SuppressionTable& suppressionTable(int number) { return tables.at(static_cast<std::size_t>(number)); }

const char* suppressionTableName(int number) {
  return number >= 0 && number <= kNoTable ? kNames[number] : "?";
}

std::optional<int> suppressionTableNamed(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  for (int number = 0; number <= kNoTable; ++number)
    if (text.substr(0, 2) == std::string_view(kNames[number]).substr(0, 2)) return number;
  return std::nullopt;
}

}  // namespace torva::classes

int supTableInit(void) {
  using namespace torva::classes;
  if (built) return 1;
  for (unsigned index = 0; index < kTableWords; ++index) {
    unsigned lo = index & 0xFF;
    unsigned hi = index & 0x1F00;
    tables[0][index] = simple(hi, lo);
    tables[1][index] = exactlyOneGe(hi, lo);
    tables[2][index] = ignoreOppositeCorner(hi, lo);
  }
  built = true;
  return 1;
}
