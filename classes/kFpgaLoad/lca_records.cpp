/*
 * Parses a HEX text line by line and hands each data word to the caller's store callback at a
 * running word index. loadRecords splits the file into lines, and Fields takes fixed-width numbers
 * from each one. Words are stored as they are parsed, before their record's checksum is known, so
 * a failed load can leave part of the memory rewritten. The two bitstream checks share no state
 * with the parser: they judge words the caller has read back afterwards.
 */
#include "lca_records.h"

#include <string_view>

#include "torva/classes/hex_words.h"
#include "torva/classes/reply.h"
#include "torva/classes/text_lines.h"

namespace torva::classes {

namespace {

// The longest record: ":" byte count, address, type, 255 data bytes, checksum.
constexpr std::size_t kLongestRecord = 1 + 2 * (1 + 2 + 1 + 255 + 1);

enum RecordType { kData = 0, kEnd = 1, kSegment = 2 };

// Hexadecimal fields read one after the other from a record line.
class Fields {
 public:
  explicit Fields(std::string_view line) : line_(line) {}

  // The next `digits` hexadecimal digits as a number.
  std::optional<uint32_t> take(std::size_t digits) {
    // at_ moves only after this test has passed, so it stays within the line and the subtraction
    // cannot wrap. A failed take leaves at_ where it was.
    if (line_.size() - at_ < digits) return std::nullopt;
    uint32_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      int digit = hexDigit(line_[at_ + i]);
      if (digit < 0) return std::nullopt;
      value = value << 4 | static_cast<uint32_t>(digit);
    }
    at_ += digits;
    return value;
  }

  // Only blanks left.
  bool finished() const {
    return line_.find_first_not_of(" \t", at_) == std::string_view::npos;
  }

 private:
  std::string_view line_;
  std::size_t at_ = 0;
};

// Bit 0 trades places with bit 7, bit 1 with bit 6 and so on: 0x04 becomes 0x20.
uint8_t reverseBits(uint8_t byte) {
  uint8_t reversed = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (byte & (1u << bit)) reversed |= static_cast<uint8_t>(0x80u >> bit);
  return reversed;
}

}  // namespace

std::optional<RecordError> loadRecords(std::string_view file, uint32_t room, const WordStore& store) {
  TextLines lines(file, kLongestRecord);
  uint32_t position = 0;
  while (lines.next()) {
    auto fail = [&](std::string what) { return RecordError{lines.number(), std::move(what)}; };
    if (lines.tooLong()) return fail("record too long");
    std::string_view line = lines.text();
    // An empty line is an error here too, not a separator.
    if (line.empty() || line[0] != ':') return fail("record does not start with ':'");
    Fields fields(line.substr(1));
    auto count = fields.take(2);
    auto address = fields.take(4);
    auto type = fields.take(2);
    if (!count || !address || !type) return fail("record header malformed");
    // The end record returns at once: its checksum is not examined and no later line is read.
    if (*type == kEnd) return std::nullopt;
    if (*type != kData && *type != kSegment) return fail(textf("record type %u not allowed", *type));
    if (*type == kData && *count % 2 != 0) return fail("odd byte count in a data record");
    // position grows only by counts that passed this test, so room - position cannot wrap. With
    // room 4096 and position 4090, a 16-byte record needs 8 words where 6 are left, and fails
    // before any of them is stored.
    if (*type == kData && *count / 2 > room - position)
      return fail(textf("data beyond the %u words of the half", room));
    // The checksum covers bytes, so the address and each data word are added as two halves.
    uint32_t sum = *count + (*address >> 8) + (*address & 0xFF) + *type;
    for (uint32_t i = 0; i < *count / 2; ++i) {
      auto word = fields.take(4);
      if (!word) return fail("data word malformed");
      sum += (*word >> 8) + (*word & 0xFF);
      if (*type == kData && !store(position + i, static_cast<uint16_t>(*word)))
        return fail(textf("word %u did not read back as written", position + i));
    }
    auto checksum = fields.take(2);
    if (!checksum || !fields.finished()) return fail("checksum malformed");
    if (*type == kData) {
      // For ":020000001234B8" the bytes add up to 0x48, and 0xB8 brings that to 0x100, which is 0
      // modulo 256. Only then does position move on.
      if ((sum + *checksum) % 256 != 0) return fail("checksum wrong");
      position += *count / 2;
    }
  }
  return RecordError{lines.number(), "no end-of-file record"};
}

bool bitstreamHeaderGood(uint16_t word0, uint16_t word1, uint16_t word2) {
  const uint8_t bytes[6] = {
      static_cast<uint8_t>(word0), static_cast<uint8_t>(word0 >> 8),
      static_cast<uint8_t>(word1), static_cast<uint8_t>(word1 >> 8),
      static_cast<uint8_t>(word2), static_cast<uint8_t>(word2 >> 8)};
  uint8_t r[5];
  for (int i = 0; i < 5; ++i) r[i] = reverseBits(bytes[i]);
  // The 24-bit length straddles the bytes: reversed bytes 0x20, 0x05, 0x6C, 0xCF give 0x5000 +
  // 0x6C0 + 0xC = 0x56CC. As read from memory, such a header is 0x04FF, 0x36A0 and a third word
  // whose low byte is 0xF3.
  uint32_t length = static_cast<uint32_t>(r[1] & 0xF) << 20 | static_cast<uint32_t>(r[2]) << 12 |
                    static_cast<uint32_t>(r[3]) << 4 | static_cast<uint32_t>(r[4] >> 4);
  return r[0] == 0xFF && (r[1] >> 4) == 2 && (r[4] & 0xF) == 0xF && length == 0x56CC;
}

// 0xFF reads the same in either bit order, so no reversal is needed.
bool bitstreamEndGood(uint16_t endWord) { return (endWord & 0xFF) == 0xFF; }

}  // namespace torva::classes
