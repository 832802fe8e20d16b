/*
 * Turns packet script text into a BoardScript: a pause, a repeat count and ready-built packets of
 * 32-bit words. parseBoardScript cuts the text into lines, drops comments and hands each line's
 * words to statement, which picks the action by the first word and fills the script. A mistake
 * found at any depth is thrown through fail and caught in parseBoardScript, which adds the line
 * number. The packet size must be set before the first packet, since it fixes the length of each
 * one built.
 */
#include "board_script.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

namespace torva::m62 {

namespace {

// A type of its own, so that parseBoardScript catches script mistakes alone and other exceptions,
// such as a failed allocation, pass on to its caller.
struct ScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& why) { throw ScriptError(why); }

// Decimal or 0x hexadecimal, optionally negative, within min..max.
std::int64_t number(std::string_view text, std::string_view what, std::int64_t min, std::int64_t max) {
  std::string_view digits = text;
  bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  // Unsigned, so from_chars accepts no sign of its own: "--5" and "0x-5" fail instead of being
  // read.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
    fail("bad " + std::string(what) + " '" + std::string(text) + "'");
  // Checked before the cast to signed, which a huge magnitude would not survive. For a sample,
  // "-65536" still passes here (65535 + 1) and is refused by the check against min below.
  if (magnitude > static_cast<std::uint64_t>(max) + (negative ? 1 : 0))
    fail(std::string(what) + " " + std::string(text) + " is out of range");
  std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (value < min || value > max) fail(std::string(what) + " " + std::string(text) + " is out of range");
  return value;
}

// Empty parts are kept: "1,,2" gives three and an empty text gives one, so a stray comma in a
// sample list reaches number as empty text and fails.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Samples for words 2, 3, ... of a packet, into the low or high half.
void placeSamples(std::vector<std::uint32_t>& words, std::string_view list, int shift) {
  auto values = split(list, ',');
  // The subtraction is unsigned and would wrap for a packet under 2 words; packetStatement refuses
  // such sizes first.
  if (values.size() > words.size() - 2)
    fail("more samples than the packet's " + std::to_string(words.size() - 2) + " data words");
  for (std::size_t k = 0; k < values.size(); ++k) {
    // Signed and unsigned spellings both fit: -1 and 65535 each become 0xFFFF. The mask drops the
    // sign bits that would otherwise spill into sample B's half.
    auto v = static_cast<std::uint32_t>(number(values[k], "sample", -32768, 65535)) & 0xFFFFu;
    words[2 + k] |= v << shift;
  }
}

std::vector<std::uint32_t> packetStatement(const std::vector<std::string_view>& words, int size) {
  if (size < 2) fail("a packet statement needs a packet size of at least 2");
  std::vector<std::uint32_t> packet(static_cast<std::size_t>(size), 0);
  // -1 lies outside 0-15 and so marks an option not given.
  std::int64_t adc = -1, seq = -1;
  std::string_view where = "b0";
  for (std::size_t i = 1; i < words.size(); ++i) {
    auto eq = words[i].find('=');
    if (eq == std::string_view::npos) fail("expected key=value, got '" + std::string(words[i]) + "'");
    std::string_view key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
    if (key == "adc") adc = number(value, "adc", 0, 15);
    else if (key == "seq") seq = number(value, "seq", 0, 15);
    else if (key == "signature") where = value;
    else if (key == "a") placeSamples(packet, value, 0);
    else if (key == "b") placeSamples(packet, value, 16);
    else fail("unknown packet option '" + std::string(key) + "'");
  }
  if (adc < 0 || seq < 0) fail("a packet needs adc= and seq=");
  // The low four bits of 0x5FF0 are clear, so OR adds seq: seq=3 adc=5 gives 0x5FF30005.
  std::uint32_t header = (0x5FF0u | static_cast<std::uint32_t>(seq)) << 16 | static_cast<std::uint32_t>(adc);
  if (where == "b0") packet[0] = header;
  else if (where == "b1") packet[1] = header;
  else if (where != "none") fail("signature must be b0, b1 or none");
  return packet;
}

std::vector<std::uint32_t> rawStatement(const std::vector<std::string_view>& words, int size) {
  if (words.size() - 1 != static_cast<std::size_t>(size))
    fail("a raw packet needs exactly " + std::to_string(size) + " words");
  std::vector<std::uint32_t> packet;
  for (std::size_t i = 1; i < words.size(); ++i)
    packet.push_back(static_cast<std::uint32_t>(number(words[i], "word", 0, 0xFFFFFFFF)));
  return packet;
}

void statement(const std::vector<std::string_view>& words, BoardScript& script) {
  std::string_view verb = words[0];
  auto single = [&](const char* usage) {
    if (words.size() != 2) fail(std::string("expected: ") + usage);
    return words[1];
  };
  if (verb == "packet-size") {
    // 0 means no size yet, which works because the smallest size accepted is 1.
    if (script.packetSize) fail("the packet size is given twice");
    script.packetSize = static_cast<int>(number(single("packet-size <words>"), "packet size", 1, kMaxPacketWords));
  } else if (verb == "interval") {
    script.interval = std::chrono::milliseconds(number(single("interval <ms>"), "interval", 0, 60000));
  } else if (verb == "repeat") {
    script.repeat = static_cast<int>(number(single("repeat <count>"), "repeat", 0, 1000000000));
  } else if (verb == "packet" || verb == "raw") {
    if (!script.packetSize) fail("packet-size must come before the packets");
    script.packets.push_back(verb == "packet" ? packetStatement(words, script.packetSize)
                                              : rawStatement(words, script.packetSize));
  } else {
    fail("unknown statement '" + std::string(verb) + "'");
  }
}

}  // namespace

bool parseBoardScript(std::string_view text, BoardScript& script, std::string& error) {
  // After a failure script still holds the statements read before the bad one, so its content
  // counts only when the result is true.
  script = BoardScript{};
  int lineNumber = 0;
  try {
    for (std::string_view line : split(text, '\n')) {
      ++lineNumber;
      line = line.substr(0, line.find('#'));
      auto words = wordsOf(line);
      if (!words.empty()) statement(words, script);
    }
    // A fault of the whole script belongs to no line, and 0 leaves the line prefix out of the
    // error.
    lineNumber = 0;
    if (!script.packetSize) fail("the script gives no packet-size");
  } catch (const ScriptError& e) {
    error = (lineNumber ? "line " + std::to_string(lineNumber) + ": " : std::string()) + e.what();
    return false;
  }
  return true;
}

}  // namespace torva::m62
