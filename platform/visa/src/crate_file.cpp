// Reads the crate file: one statement a line, '#' starts a comment.
//   resource <name>...
//   card <la> manufacturer=<n> model=<n> [space=A16|A24|A32|reserved] [size=<n>] [base=<n>]
//   register <la> config|memory <offset> [width=8|16|32] [value=<n>] [ro|wo|rc|fifo[=<n>,...]]
//   fault read|write|any A16|A24|A32 <first>[-<last>] bus|timeout|error|warning|<status> [times=<n>]
#include <bit>
#include <charconv>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "crate_spec.h"

namespace torva::visa {

namespace {

struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every check in the parser ends here on bad input: the exception unwinds to parseCrate, which
// puts the line number in front of the reason. Being noreturn lets functions such as cardSpace end
// in a call to it without a return value.
[[noreturn]] void fail(const std::string& why) { throw ParseError(why); }

// Decimal or 0x hexadecimal, with an optional K, M or G (powers of 1024).
std::uint64_t number(std::string_view text, std::string_view what) {
  // A bare "0x" is too short for the hexadecimal branch, so it is read as a decimal 0 followed by
  // "x" and refused as a bad suffix.
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  std::string_view rest(end, text.data() + text.size() - end);
  // Whatever from_chars left unread must be exactly one upper-case suffix or nothing; -1 marks
  // anything else. "512K" leaves "K", so 512 << 10 gives 524288.
  int shift = rest == "K" ? 10 : rest == "M" ? 20 : rest == "G" ? 30 : rest.empty() ? 0 : -1;
  // The negative shift is tested before it is used. Shifting up and back again shows whether high
  // bits were lost, so a value that no longer fits 64 bits is refused rather than wrapped. Empty
  // text and a minus sign fail through ec.
  if (ec != std::errc() || shift < 0 || (value << shift) >> shift != value)
    fail("bad " + std::string(what) + " '" + std::string(text) + "'");
  return value << shift;
}

// The limit is checked on the full 64-bit value, so callers can narrow the result to int or 16
// bits without losing anything. max itself is allowed.
std::uint64_t bounded(std::string_view text, std::string_view what, std::uint64_t max) {
  std::uint64_t v = number(text, what);
  if (v > max) fail(std::string(what) + " " + std::string(text) + " is out of range");
  return v;
}

// "key=value" options after the positional words of a statement.
struct Options {
  std::map<std::string, std::string, std::less<>> values;
  std::vector<std::string> flags;

  // The view points into the map's string, so it must not outlive the Options. The entry stays in
  // the map, which is why callers afterwards go through values to find keys they do not know.
  std::optional<std::string_view> take(std::string_view key) {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    std::string_view v = it->second;
    return v;
  }
};

// Splits at the first '=', so "fifo=1,2" gives key "fifo" and value "1,2". A word without '='
// becomes a flag. A key given twice keeps its last value.
Options options(const std::vector<std::string>& words, std::size_t from) {
  Options o;
  for (std::size_t i = from; i < words.size(); ++i) {
    auto eq = words[i].find('=');
    if (eq == std::string::npos)
      o.flags.push_back(words[i]);
    else
      o.values[words[i].substr(0, eq)] = words[i].substr(eq + 1);
  }
  return o;
}

// n counts the statement word itself, and passing this check is what makes indexing words up to n
// - 1 valid.
void need(const std::vector<std::string>& words, std::size_t n, const char* usage) {
  if (words.size() < n) fail(std::string("expected: ") + usage);
}

CardSpace cardSpace(std::string_view name) {
  if (name == "A16") return CardSpace::a16;
  if (name == "A24") return CardSpace::a24;
  if (name == "A32") return CardSpace::a32;
  if (name == "reserved") return CardSpace::reserved;
  fail("unknown card space '" + std::string(name) + "'");
}

VisaSpace busSpace(std::string_view name) {
  if (name == "A16") return kVisaA16;
  if (name == "A24") return kVisaA24;
  if (name == "A32") return kVisaA32;
  fail("unknown bus space '" + std::string(name) + "'");
}

// Leaves A16 and reserved cards alone, as they have no memory window. A24 windows run from 256
// bytes to 8M and A32 windows from 64K to 2G: sixteen powers of two each, so that memoryCode()
// stays within 0 to 15.
void checkWindow(const CardSpec& card) {
  if (card.space != CardSpace::a24 && card.space != CardSpace::a32) return;
  int top = card.space == CardSpace::a24 ? 23 : 31;  // log2 of the largest window
  int bits = static_cast<int>(std::bit_width(card.size)) - 1;
  // This has to come before the base check: a missing size is 0, which has no single bit set and
  // is refused here, and the remainder by size below would otherwise divide by zero.
  if (!std::has_single_bit(card.size) || bits < top - 15 || bits > top)
    fail("size must be a power of two from " + std::to_string(1ULL << (top - 15)) + " to " +
         std::to_string(1ULL << top));
  if (card.base % card.size != 0 || card.base + card.size > (2ULL << top))
    fail("base must be a multiple of size inside the card's space");
}

CardSpec card(const std::vector<std::string>& words) {
  need(words, 2, "card <la> manufacturer=<n> model=<n> ...");
  CardSpec c;
  c.la = static_cast<int>(bounded(words[1], "logical address", 255));
  Options o = options(words, 2);
  // Every card option has the form key=value, so a word without '=' can only be a mistake.
  if (!o.flags.empty()) fail("unknown card option '" + o.flags.front() + "'");
  auto manufacturer = o.take("manufacturer");
  auto model = o.take("model");
  if (!manufacturer || !model) fail("a card needs manufacturer= and model=");
  c.manufacturer = static_cast<std::uint16_t>(bounded(*manufacturer, "manufacturer", 0xFFF));
  c.model = static_cast<std::uint16_t>(bounded(*model, "model", 0xFFF));
  if (auto s = o.take("space")) c.space = cardSpace(*s);
  if (auto s = o.take("size")) c.size = number(*s, "size");
  if (auto b = o.take("base")) c.base = number(*b, "base");
  for (const auto& [key, value] : o.values)
    if (key != "manufacturer" && key != "model" && key != "space" && key != "size" && key != "base")
      fail("unknown card option '" + key + "'");
  // Runs once all options are in, because the limits depend on space, size and base together and
  // these may come in any order.
  checkWindow(c);
  return c;
}

// An empty list gives no items, which makes "fifo=" an empty FIFO. A comma at the very end is
// accepted, but an empty item between two commas fails in number(). The mask is built in 64 bits,
// so width 32 gives 0xFFFFFFFF.
std::vector<std::uint32_t> items(std::string_view list, int width) {
  std::vector<std::uint32_t> out;
  while (!list.empty()) {
    auto comma = list.find(',');
    out.push_back(static_cast<std::uint32_t>(bounded(list.substr(0, comma), "item", (1ULL << width) - 1)));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return out;
}

// No flag means plain memory-like storage. registerSpec adds "fifo" to the flags when it sees
// fifo=, so "ro fifo=1" arrives here as two behaviours and is refused.
Behaviour behaviour(const std::vector<std::string>& flags) {
  if (flags.size() > 1) fail("a register has one behaviour");
  if (flags.empty()) return Behaviour::plain;
  const std::string& f = flags.front();
  if (f == "ro") return Behaviour::readOnly;
  if (f == "wo") return Behaviour::writeOnly;
  if (f == "rc") return Behaviour::readClear;
  if (f == "fifo") return Behaviour::fifo;
  fail("unknown register behaviour '" + f + "'");
}

// The caller has made sure of at least four words. The card must already be complete, as its space
// and size decide where a memory register may lie.
RegisterSpec registerSpec(const std::vector<std::string>& words, CardSpec& card) {
  RegisterSpec r;
  if (words[2] != "config" && words[2] != "memory") fail("a register is in 'config' or 'memory'");
  r.config = words[2] == "config";
  Options o = options(words, 4);
  if (auto w = o.take("width")) r.width = static_cast<int>(number(*w, "width"));
  if (r.width != 8 && r.width != 16 && r.width != 32) fail("width must be 8, 16 or 32");
  // A configuration area is 64 bytes for each card; a memory register has the card's whole window.
  std::uint64_t room = r.config ? 64 : card.size;
  if (!r.config && card.space != CardSpace::a24 && card.space != CardSpace::a32)
    fail("card " + std::to_string(card.la) + " has no memory window");
  // In 64 bits: a 32-bit sum could wrap round into the card.
  std::uint64_t offset = number(words[3], "offset");
  // Testing offset > room first keeps the subtraction from going below zero. For a 16-bit
  // configuration register, offset 62 leaves 2 bytes and fits, while 63 leaves 1 and is refused.
  if (offset > room || room - offset < static_cast<std::uint64_t>(r.width / 8))
    fail("register " + words[3] + " lies outside the card");
  r.offset = static_cast<std::uint32_t>(offset);
  if (auto fifo = o.take("fifo")) {
    o.flags.push_back("fifo");
    r.fifoItems = items(*fifo, r.width);
  }
  r.behaviour = behaviour(o.flags);
  if (auto v = o.take("value")) {
    if (r.behaviour == Behaviour::fifo) fail("a fifo takes its items with fifo=");
    r.value = static_cast<std::uint32_t>(bounded(*v, "value", (1ULL << r.width) - 1));
    // Lets a later reader tell value=0 from a register given no value.
    r.hasValue = true;
  }
  for (const auto& [key, value] : o.values)
    if (key != "width" && key != "value" && key != "fifo") fail("unknown register option '" + key + "'");
  return r;
}

// Besides the four names, any nonzero 32-bit number is taken as the status itself. One with the
// top bit set, such as 0xBFFF1234, turns negative and so fails the access; a positive one lets the
// transfer go on, as a warning does.
VisaStatus faultStatus(std::string_view name) {
  if (name == "bus") return kVisaErrorBus;
  if (name == "timeout") return kVisaErrorTimeout;
  if (name == "error") return kVisaErrorIo;
  if (name == "warning") return kVisaWarning;
  auto v = static_cast<std::uint32_t>(bounded(name, "status", 0xFFFFFFFF));
  if (v == 0) fail("a fault's status is not 0");
  return static_cast<VisaStatus>(v);
}

Fault fault(const std::vector<std::string>& words) {
  need(words, 5, "fault read|write|any <space> <first>[-<last>] <status> [times=<n>]");
  Fault f;
  const std::string& t = words[1];
  if (t == "read") f.target = FaultTarget::read;
  else if (t == "write") f.target = FaultTarget::write;
  else if (t == "any") f.target = FaultTarget::any;
  else fail("a fault applies to read, write or any");
  f.space = busSpace(words[2]);
  std::string_view range = words[3];
  auto dash = range.find('-');
  f.first = number(range.substr(0, dash), "address");
  // Both ends are part of the range: "0xC100-0xC101" covers two bytes, and a single address is a
  // range of one.
  f.last = dash == std::string_view::npos ? f.first : number(range.substr(dash + 1), "address");
  if (f.last < f.first) fail("a fault's range ends before it starts");
  f.status = faultStatus(words[4]);
  Options o = options(words, 5);
  // With times= present one key is allowed, without it none, so any other key makes the map too
  // large.
  if (!o.flags.empty() || o.values.size() > (o.take("times") ? 1u : 0u)) fail("a fault takes only times=");
  if (auto n = o.take("times")) f.times = static_cast<int>(bounded(*n, "times", 1000000000));
  return f;
}

// The reference points into crate.cards and is good only until another card is added. A register
// must therefore follow its card in the file.
CardSpec& cardAt(CrateSpec& crate, std::string_view la) {
  auto n = static_cast<int>(bounded(la, "logical address", 255));
  for (auto& c : crate.cards)
    if (c.la == n) return c;
  fail("no card at logical address " + std::string(la));
}

// words must not be empty; parseCrate skips blank lines. Each branch builds and checks its part
// fully before adding it, so a statement that fails adds nothing to the crate.
void statement(const std::vector<std::string>& words, CrateSpec& crate) {
  const std::string& what = words.front();
  if (what == "resource") {
    need(words, 2, "resource <name>...");
    crate.resources.insert(crate.resources.end(), words.begin() + 1, words.end());
  } else if (what == "card") {
    CardSpec c = card(words);
    for (const auto& other : crate.cards)
      if (other.la == c.la) fail("two cards at logical address " + std::to_string(c.la));
    crate.cards.push_back(std::move(c));
  } else if (what == "register") {
    need(words, 4, "register <la> config|memory <offset> ...");
    CardSpec& c = cardAt(crate, words[1]);
    c.registers.push_back(registerSpec(words, c));
  } else if (what == "fault") {
    crate.faults.push_back(fault(words));
  } else {
    fail("unknown statement '" + what + "'");
  }
}

}  // namespace

// The code counts how many times the largest window is halved: an A24 window of 512K is 2^19
// bytes, so m = 23 - 19 = 4. Relies on checkWindow having passed the size.
int CardSpec::memoryCode() const {
  int bits = static_cast<int>(std::bit_width(size)) - 1;
  if (space == CardSpace::a24) return 23 - bits;
  if (space == CardSpace::a32) return 31 - bits;
  return 0;
}

std::uint16_t CardSpec::offsetRegister() const {
  if (space != CardSpace::a24 && space != CardSpace::a32) return 0;
  int m = memoryCode();
  int windowBits = (space == CardSpace::a24 ? 23 : 31) - m;
  // Keeps the top 16 bits of the window's bus address. For A24, 512K and base 0x200000, m is 4 and
  // windowBits 19: 0x200000 >> 19 is 4, and 4 << 11 gives 0x2000.
  return static_cast<std::uint16_t>((base >> windowBits) << (15 - m));
}

// Stops at the first bad statement; crate then still holds what the earlier lines added, so use it
// only when the result is true.
bool parseCrate(std::string_view text, CrateSpec& crate, std::string& error) {
  std::istringstream in{std::string(text)};
  std::string line;
  int number = 0;
  try {
    while (std::getline(in, line)) {
      ++number;
      // Cuts at the first '#', even inside a word. With no '#', find gives npos and the whole line
      // stays.
      line = line.substr(0, line.find('#'));
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string word; words >> word;) w.push_back(word);
      if (!w.empty()) statement(w, crate);
    }
  } catch (const ParseError& e) {
    error = "line " + std::to_string(number) + ": " + e.what();
    return false;
  }
  // A file without resource statements, even an empty one, still yields a crate that can be
  // opened.
  if (crate.resources.empty()) crate.resources.push_back("vxi0");
  return true;
}

}  // namespace torva::visa
