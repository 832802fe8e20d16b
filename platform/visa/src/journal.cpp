// The journal's text form, one bus access a line.
#include <charconv>
#include <fstream>
#include <sstream>

#include "torva/visa_simulator.h"

namespace torva::visa {

namespace {

// Lower case without padding. The longest result is "0x", 16 digits and the NUL, 19 bytes in all.
std::string hex(std::uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

// The whole text must be used up, so trailing characters and a bare "0x" are refused.
bool parseHex(std::string_view text, std::uint64_t& value) {
  if (text.substr(0, 2) != "0x") return false;
  text.remove_prefix(2);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

// "viIn16" and its siblings back into direction, block and width.
bool parseCall(std::string_view call, BusAccess& a) {
  if (call.substr(0, 2) != "vi") return false;
  call.remove_prefix(2);
  a.block = call.substr(0, 4) == "Move";
  if (a.block) call.remove_prefix(4);
  if (call.substr(0, 2) == "In") {
    a.direction = Direction::read;
    call.remove_prefix(2);
  } else if (call.substr(0, 3) == "Out") {
    a.direction = Direction::write;
    call.remove_prefix(3);
  } else {
    return false;
  }
  a.width = call == "8" ? 8 : call == "16" ? 16 : call == "32" ? 32 : 0;
  return a.width != 0;
}

// An empty list is valid, as accesses without recorded data write a bare "data=".
bool parseData(std::string_view list, std::vector<std::uint32_t>& data) {
  while (!list.empty()) {
    auto comma = list.find(',');
    std::uint64_t v;
    if (!parseHex(list.substr(0, comma), v) || v > 0xFFFFFFFF) return false;
    data.push_back(static_cast<std::uint32_t>(v));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return true;
}

}  // namespace

std::string BusAccess::call() const {
  return std::string(block ? "viMove" : "vi") + (direction == Direction::read ? "In" : "Out") +
         std::to_string(width);
}

// Always six words without inner spaces, which parseJournalLine relies on when it splits the line
// at white space.
std::string formatJournalLine(const BusAccess& a) {
  std::string line = a.call() + " space=" + std::to_string(a.space) + " address=" + hex(a.address) +
                     " count=" + std::to_string(a.count) + " data=";
  for (std::size_t i = 0; i < a.data.size(); ++i) line += (i ? "," : "") + hex(a.data[i]);
  // Goes through 32 bits first: a negative status widened directly to 64 bits would print sixteen
  // digits, and the reader refuses more than 0xFFFFFFFF.
  return line + " status=" + hex(static_cast<std::uint32_t>(a.status));
}

// The inverse of formatJournalLine, with the words in the same fixed order. A line with fewer than
// six words, a wrong key or a bad number gives nullopt.
std::optional<BusAccess> parseJournalLine(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::string call, space, address, count, data, status;
  if (!(in >> call >> space >> address >> count >> data >> status)) return std::nullopt;
  BusAccess a;
  std::uint64_t v;
  // Returns a view into the word it is given, so the strings above must stay alive and unchanged
  // until parsing ends.
  auto field = [](const std::string& word, std::string_view key) -> std::optional<std::string_view> {
    if (word.compare(0, key.size(), key) != 0) return std::nullopt;
    return std::string_view(word).substr(key.size());
  };
  auto sp = field(space, "space="), ad = field(address, "address="), co = field(count, "count=");
  auto da = field(data, "data="), st = field(status, "status=");
  if (!parseCall(call, a) || !sp || !ad || !co || !da || !st) return std::nullopt;
  if (std::from_chars(sp->data(), sp->data() + sp->size(), a.space).ec != std::errc() ||
      std::from_chars(co->data(), co->data() + co->size(), a.count).ec != std::errc() ||
      !parseHex(*ad, a.address) || !parseData(*da, a.data) || !parseHex(*st, v) || v > 0xFFFFFFFF)
    return std::nullopt;
  a.status = static_cast<VisaStatus>(static_cast<std::uint32_t>(v));
  return a;
}

// Lines that do not parse are skipped without a message. A file that cannot be opened gives an
// empty list, the same as an empty journal.
std::vector<BusAccess> readJournalFile(const std::string& path) {
  std::vector<BusAccess> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (auto a = parseJournalLine(line)) out.push_back(std::move(*a));
  return out;
}

}  // namespace torva::visa
