// The LCA configuration files kFpgaLoad reads: Intel HEX records, one a
// line, whose data words are laid end to end from the start of one half of
// the module's LCA memory (the record addresses do not place them).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace torva::classes {

struct RecordError {
  int line;  // from 1
  std::string what;
};

// Stores one 16-bit word at a word index of the half; false when it could
// not be stored (it did not read back the same).
using WordStore = std::function<bool(uint32_t index, uint16_t word)>;

// Reads records until the end-of-file record (type 1): data records (type 0,
// an even byte count, checksum checked) are stored, extended segment address
// records (type 2, checksum not compared) are passed over; any other type, a
// missing or malformed field, a data word beyond the room of the half, or the
// end of the file before the end record fails.
std::optional<RecordError> loadRecords(std::string_view file, uint32_t room, const WordStore& store);

// The bitstream header at the start of a half: its first six bytes in the
// original host's (little-endian) order of the first three words, each of
// the first five bit-reversed, must show the 0xFF sync byte, the 0x2
// preamble, the length 0x56CC and the 0xF end nibble; and the low byte of
// word 1388 (the end of the bitstream) must be 0xFF.
inline constexpr uint32_t kBitstreamEndWord = 1388;
bool bitstreamHeaderGood(uint16_t word0, uint16_t word1, uint16_t word2);
bool bitstreamEndGood(uint16_t endWord);

}  // namespace torva::classes
