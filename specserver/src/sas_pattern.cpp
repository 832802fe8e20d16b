// The pattern match of name listings. A set's items are tried as patterns of
// their own with the rest of the pattern appended; "*" tries every tail. The
// same (pattern, name tail) pair is never tried twice, and a number range
// tries only the numbers whose text begins the name, so the work stays
// bounded by the lengths of pattern and name.
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "sas_names.h"

namespace {

class Matcher {
 public:
  explicit Matcher(std::string_view name) : name_(name) {}

  bool match(std::string_view p, std::size_t at) {
    Key key{p.data(), p.size(), at};
    if (failed_.count(key)) return false;
    bool ok = matchFrom(p, at);
    if (!ok) failed_.insert(key);
    return ok;
  }

 private:
  struct Key {
    const char* pattern;
    std::size_t length;
    std::size_t at;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<const void*>()(k.pattern) ^ (k.length * 1000003u) ^ (k.at * 7919u);
    }
  };

  bool matchFrom(std::string_view p, std::size_t at) {
    while (at < name_.size()) {
      if (p.empty()) return false;
      char c = p[0];
      if (c == '[') return matchSet(p, at);
      if (c == '*') {
        if (p.size() == 1) return true;
        std::string_view rest = p.substr(1);
        for (std::size_t tail = at; tail < name_.size(); ++tail)
          if (match(rest, tail)) return true;
        return false;
      }
      if (c != '?' && c != name_[at]) return false;
      p.remove_prefix(1);
      ++at;
    }
    while (!p.empty() && p[0] == '*') p.remove_prefix(1);
    return p.empty();
  }

  // p begins with "["; the set runs to the next "]".
  bool matchSet(std::string_view p, std::size_t at) {
    std::size_t close = p.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view items = p.substr(1, close - 1);
    std::string_view rest = p.substr(close + 1);
    for (;;) {
      std::size_t comma = items.find(',');
      if (matchItem(items.substr(0, comma), rest, at)) return true;
      if (comma == std::string_view::npos) return false;
      items.remove_prefix(comma + 1);
    }
  }

  bool matchItem(std::string_view item, std::string_view rest, std::size_t at) {
    std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) return match(joined(item, rest), at);
    if (item.size() == 3 && dash == 1) return matchCharacterRange(item[0], item[2], rest, at);
    int low, high;
    if (!readNumber(item.substr(0, dash), low) || !readNumber(item.substr(dash + 1), high) || low > high)
      return false;
    // Only a number whose decimal text begins the name's remainder can match.
    constexpr std::size_t kLongestNumber = 11;  // "-2147483648"
    std::string_view remainder = name_.substr(at);
    for (std::size_t n = 1; n <= kLongestNumber && n <= remainder.size(); ++n) {
      int value;
      std::string_view text = remainder.substr(0, n);
      if (!readNumber(text, value) || std::to_string(value) != text) continue;
      if (value >= low && value <= high && match(rest, at + n)) return true;
    }
    return false;
  }

  // Each character of the range is tried followed by the rest; the pattern
  // characters among them keep their meaning.
  bool matchCharacterRange(char first, char last, std::string_view rest, std::size_t at) {
    auto inRange = [&](char c) {
      return static_cast<unsigned char>(c) >= static_cast<unsigned char>(first) &&
             static_cast<unsigned char>(c) <= static_cast<unsigned char>(last);
    };
    if ((inRange(name_[at]) || inRange('?')) && match(rest, at + 1)) return true;
    for (char special : {'*', '['})
      if (inRange(special) && match(joined(std::string_view(&special, 1), rest), at)) return true;
    return false;
  }

  static bool readNumber(std::string_view text, int& value) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
  }

  // item + rest, kept for the life of the match so pairs can be remembered.
  std::string_view joined(std::string_view item, std::string_view rest) {
    if (item.empty()) return rest;
    auto [it, inserted] = texts_.insert(std::string(item).append(rest));
    return *it;
  }

  std::string_view name_;
  std::unordered_set<Key, KeyHash> failed_;
  std::unordered_set<std::string> texts_;
};

}  // namespace

int sasPatternMatch(std::string_view pattern, std::string_view name) {
  Matcher matcher(name);
  return matcher.match(pattern, 0) ? 0 : -1;
}
