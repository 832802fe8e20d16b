// Intel HEX text for the LCA loader tests: records with their checksums,
// made here so that each test says what its file holds, and a bitstream
// that kFpgaLoad's check accepts.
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

// An LCA file of the words: an extended segment address record (which the
// loader passes over), the data records and the end record.
inline std::vector<std::string> lcaFileLines(const std::vector<uint16_t>& words) {
  std::vector<std::string> lines = {hexRecord(2, 0, {0x10, 0x00})};
  for (const std::string& r : dataRecords(words)) lines.push_back(r);
  lines.push_back(endRecord());
  return lines;
}

// A bitstream that passes the check: bytes FF 04 | A0 36 | F3 .. in the
// original host's order of the first three words are, bit-reversed, FF 20
// 05 6C CF: sync, preamble 2, length 0x056CC... and the end nibble F. Word
// 1388 ends the stream with a 0xFF low byte.
inline std::vector<uint16_t> acceptedBitstream() {
  std::vector<uint16_t> words(1389);
  for (std::size_t i = 3; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i * 7);
  words[0] = 0x04FF;
  words[1] = 0x36A0;
  words[2] = 0x00F3;
  words[1388] = 0x12FF;
  return words;
}

}  // namespace torva::classes::testing
