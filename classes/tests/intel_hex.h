// Intel HEX text for the LCA loader tests: records with their checksums,
// made here so that each test says what its file holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace torva::classes::testing {

// ":" count, address, type, data and checksum; checksumError is added to the
// right checksum to spoil it.
inline std::string hexRecord(uint8_t type, uint16_t address, const std::vector<uint8_t>& bytes,
                             int checksumError = 0) {
  char field[16];
  unsigned sum = static_cast<unsigned>(bytes.size()) + (address >> 8) + (address & 0xFF) + type;
  std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(bytes.size()), address, type);
  std::string line = field;
  for (uint8_t b : bytes) {
    std::snprintf(field, sizeof field, "%02X", b);
    line += field;
    sum += b;
  }
  std::snprintf(field, sizeof field, "%02X", (0x100 - sum % 256 + checksumError) & 0xFF);
  return line + field;
}

inline std::string endRecord() { return hexRecord(1, 0, {}); }

// Words as data records of up to eight words each, high byte first.
inline std::vector<std::string> dataRecords(const std::vector<uint16_t>& words) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at < words.size(); at += 8) {
    std::vector<uint8_t> bytes;
    for (std::size_t i = at; i < words.size() && i < at + 8; ++i) {
      bytes.push_back(static_cast<uint8_t>(words[i] >> 8));
      bytes.push_back(static_cast<uint8_t>(words[i]));
    }
    records.push_back(hexRecord(0, static_cast<uint16_t>(2 * at), bytes));
  }
  return records;
}

}  // namespace torva::classes::testing
