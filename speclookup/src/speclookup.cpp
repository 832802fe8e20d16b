/*
 * Turns a parameter name such as Ge12.CO.q2 into a 16-bit index, with the group in the low byte,
 * the item in the next six bits and q in the top two. lookup tries the fixed forms first and then
 * the detector table, where lookupDetector works out the number, group, item and q in turn. A
 * refused name gives -1. Text that cannot be matched in a detector name, or a name of no known
 * kind, is also reported on standard output and to the message log, while bad numbers are refused
 * without a message. Nothing is kept between calls.
 */
#include "speclookup.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "item_tables.h"
#include "torva/msglink.h"

namespace speclookup {

namespace {

constexpr int kSource = 8;
constexpr int kError = 5;
constexpr int kTrigger = 0xFFFF;

// Masks each field instead of checking it, so a caller that must refuse a large value does so
// first. Group 5, item 10, q 2 gives (2 << 6 | 10) = 0x8A, then 0x8A05.
int index(int group, int item, int q) { return ((q & 3) << 6 | (item & 0x3F)) << 8 | (group & 0xFF); }

void report(const std::string& text) {
  msgDefineMessage(0, kSource, kError, 0, text.c_str());
  // The text is an argument and not the format, so a % in a name prints as it stands.
  std::printf("%s\n", text.c_str());
}

int notUnderstood(std::string_view name) {
  report("speclookup: sasSpecLookup - name " + std::string(name) + " not understood");
  return -1;
}

int notUnderstoodAt(std::string_view name, std::string_view at) {
  report("speclookup: sasSpecLookup - name " + std::string(name) + " not understood at " + std::string(at));
  return -1;
}

int formatErrorAt(std::string_view name, std::string_view at) {
  report("speclookup: sasSpecLookup - name " + std::string(name) + " format error at " + std::string(at));
  return -1;
}

// The text after position i, empty past the end.
std::string_view after(std::string_view text, std::size_t i) { return i + 1 < text.size() ? text.substr(i + 1) : ""; }

// Reads fields the way "%d", "%x" and literal text of a scan format do,
// stopping at the first mismatch; a number that is negative or does not fit
// an int makes the whole name invalid.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : rest_(text) {}

  // After the first mismatch all further reads fail, which leaves the later fields at their
  // defaults.
  bool literal(std::string_view text) {
    if (stopped_ || !rest_.starts_with(text)) return stopped_ = true, false;
    rest_.remove_prefix(text.size());
    return true;
  }

  bool number(int& value, int base = 10) {
    if (stopped_) return false;
    while (!rest_.empty() && std::isspace(static_cast<unsigned char>(rest_.front()))) rest_.remove_prefix(1);
    bool negative = !rest_.empty() && rest_.front() == '-';
    if (!rest_.empty() && (rest_.front() == '-' || rest_.front() == '+')) rest_.remove_prefix(1);
    // The 0x is skipped only when a hex digit follows; otherwise the 0 is read as the number and
    // the x is left.
    if (base == 16 && rest_.size() > 2 && rest_[0] == '0' && (rest_[1] == 'x' || rest_[1] == 'X') &&
        digit(rest_[2], base) >= 0)
      rest_.remove_prefix(2);
    long long v = 0;
    std::size_t n = 0;
    // An overflowing value is held at INT_MAX while the remaining digits are consumed, so v cannot
    // overflow however long the number is.
    for (int d; n < rest_.size() && (d = digit(rest_[n], base)) >= 0; ++n)
      if ((v = v * base + d) > INT_MAX) invalid_ = true, v = INT_MAX;
    rest_.remove_prefix(n);
    if (n == 0) return stopped_ = true, false;
    // "-0" passes as 0.
    if (negative && v != 0) invalid_ = true;
    value = static_cast<int>(v);
    return true;
  }

  bool invalid() const { return invalid_; }

 private:
  static int digit(char c, int base) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    return d < base ? d : -1;
  }

  std::string_view rest_;
  bool stopped_ = false;
  // Unlike stopped_, which keeps the fields read so far, this makes the callers refuse the name.
  bool invalid_ = false;
};

// "<prefix>%d.Item%d.q%d": group, item and q, fields not read staying 0.
std::optional<int> groupItemQ(std::string_view name, std::string_view prefix, int items) {
  int group = 0, item = 0, q = 0;
  Scanner s(name);
  s.literal(prefix) && s.number(group) && s.literal(".Item") && s.number(item) && s.literal(".q") && s.number(q);
  // Only upper limits are needed here, as a negative number has already set invalid.
  if (s.invalid() || group >= 256 || item >= items || q >= 4) return std::nullopt;
  return index(group, item, q);
}

int hist(std::string_view name) {
  int value = 0;
  Scanner s(name);
  s.literal("Hist.") && s.number(value, 16);
  return s.invalid() || value > 0xFFFF ? -1 : value;
}

// The number goes into the item field and the group is fixed: ROCO5.EndSub.q1 gives (1 << 6 | 5) =
// 0x45, then 0x45FF.
int roco(std::string_view name) {
  int r = 0, q = 0;
  Scanner s(name);
  s.literal("ROCO") && s.number(r) && s.literal(".EndSub.q") && s.number(q);
  return s.invalid() || r >= 48 ? -1 : index(0xFF, r, q);
}

// The detector number after the type name and the length its text is taken
// to have; nullopt when it is negative or too large.
std::optional<int> detectorNumber(std::string_view text, std::size_t& length) {
  int n = 0;
  Scanner s(text);
  s.number(n);
  if (s.invalid()) return std::nullopt;
  // Derived from the value and not from the characters read: "012" counts as two, so the caller
  // finds the 2 where it wants the dot. With no digits n is 0 and the length 1.
  length = n < 10 ? 1 : n <= 99 ? 2 : 3;
  return n;
}

int group(const DetectorType& type, int n) {
  switch (type.group) {
    case GroupRule::fixed: return type.fixedGroup;
    // Sixteen numbers share a group, counted from 248: 20 gives 1 + 248 = 249, and from 128 on the
    // groups wrap round to 0.
    case GroupRule::vre: return (n / 16 + 248) % 256;
    case GroupRule::detectorPlus128: return n + 128;
    case GroupRule::detector: break;
  }
  return n;
}

int item(const DetectorType& type, int position, int n) {
  if (position == type.eventEntry) return type.eventItem;
  if (type.group == GroupRule::vre) return position * 16 + n % 16;
  int item = type.firstItem + position;
  // The wrap lets a table begin at a later channel: with firstItem 10 and 32 channels, position 22
  // gives 32 and so item 0.
  if (type.adcChannels && item >= type.adcChannels) item -= type.adcChannels;
  return item;
}

int lookupDetector(std::string_view name, const DetectorType& type) {
  std::size_t at = type.name.size();
  int n = 0;
  if (type.numbered) {
    std::size_t length;
    auto number = detectorNumber(name.substr(at), length);
    if (!number) return -1;
    n = *number;
    at += length;
  }
  int g = group(type, n);
  if (g > 255) return -1;
  if (at >= name.size() || name[at] != '.') return notUnderstoodAt(name, after(name, at));
  std::string_view entryText = name.substr(at + 1);
  int position = 0;
  for (const std::string& entry : type.items) {
    // The first entry that is a prefix wins, so in a table Adc17 has to stand before Adc1.
    if (entryText.starts_with(entry)) break;
    ++position;
  }
  if (position == static_cast<int>(type.items.size())) return notUnderstoodAt(name, entryText);
  int i = item(type, position, n);
  // With q fixed at 3, whatever follows the entry is ignored: BGO7.TACkle and BGO7.TAC.q1 both
  // give 0xC507.
  if (type.q == QRule::always3 || (type.q == QRule::threeForCloverBgo && i >= 4 && i <= 6)) return index(g, i, 3);
  std::string_view rest = entryText.substr(type.items[position].size());
  if (rest.empty()) return index(g, i, 0);
  if (rest[0] != '.') return formatErrorAt(name, after(rest, 0));
  if (rest.size() < 2 || rest[1] != 'q') return formatErrorAt(name, after(rest, 1));
  int q = 0;
  Scanner s(rest.substr(2));
  // A q without digits stays 0, and index keeps the low two bits of a larger one, so q5 becomes
  // q1.
  s.number(q);
  return s.invalid() ? -1 : index(g, i, q);
}

int lookup(std::string_view name) {
  if (name.starts_with("Group")) return groupItemQ(name, "Group", 64).value_or(-1);
  if (name.starts_with("NIM")) return groupItemQ(name, "NIM", 32).value_or(-1);
  if (name.starts_with("Hist")) return hist(name);
  // Has to come before the table, which has a type that also matches names beginning with Trig.
  if (name.starts_with("Trig.Start") || name.starts_with("Trig.EvNum")) return kTrigger;
  if (name.starts_with("ROCO")) return roco(name);
  for (const DetectorType& type : detectorTypes())
    if (name.starts_with(type.name)) return lookupDetector(name, type);
  return notUnderstood(name);
}

}  // namespace

}  // namespace speclookup

int sasSpecLookup(const char* name) {
  // A string_view cannot be built from a null pointer, so this text takes its place and is
  // reported like an unknown name.
  if (!name) return speclookup::lookup("(null)");
  return speclookup::lookup(name);
}
