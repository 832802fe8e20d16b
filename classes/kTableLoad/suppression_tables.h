// The four suppression look-up tables a module's table memory can hold: each
// 8192 codes indexed by a 13-bit hit pattern (bits 0-7 one group of eight
// detector signals, bits 8-12 a group of five). Tables 0-2 are computed by
// supTableInit, table 3 comes from a file; all start as zeros.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace torva::classes {

inline constexpr int kTableWords = 8192;
inline constexpr int kFileTable = 3;
inline constexpr int kNoTable = 4;  // "None": a name, never a loadable table

using SuppressionTable = std::array<int16_t, kTableWords>;

// Table 0-3 of the process.
SuppressionTable& suppressionTable(int number);

// "Simple", "Exactly-One-Ge", "Ignore-Opposite-Corner", "File", "None" for
// 0-4; "?" for any other number.
const char* suppressionTableName(int number);

// The first table (0-4) whose name begins with the text's first two
// characters; nullopt when none does.
std::optional<int> suppressionTableNamed(std::string_view text);

}  // namespace torva::classes
