#include "match.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal int the way "%d" does (blanks, sign, digits); the position
// moves past it. No value when there is no number or it does not fit.
std::optional<std::int64_t> readDecimal(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  if (pos >= text.size() || !isDigit(text[pos])) return std::nullopt;
  std::int64_t value = 0;
  for (; pos < text.size() && isDigit(text[pos]); ++pos) {
    value = value * 10 + (text[pos] - '0');
    if (value > INT32_MAX + std::int64_t{1}) return std::nullopt;
  }
  value = negative ? -value : value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return value;
}

// An alternative that opens a set of its own compiles the rest of the
// pattern again behind it. A pattern written to multiply that work stops
// growing here; whatever could no longer be compiled matches nothing.
constexpr std::size_t kMaxNodes = 4096;

}  // namespace

ersPattern::ersPattern(std::string_view pattern) : pattern_(pattern), fromPosition_(pattern.size() + 1, -1) {
  accept_ = add({.kind = Kind::accept});
  dead_ = add({.kind = Kind::dead});
  start_ = compileFrom(0);
}

bool ersPattern::full() const { return nodes_.size() >= kMaxNodes; }

int ersPattern::add(Node node) {
  if (full()) return dead_;
  nodes_.push_back(std::move(node));
  return static_cast<int>(nodes_.size() - 1);
}

int ersPattern::chainNode(char c, int follow) {
  if (c == '*') return nodes_[follow].kind == Kind::star ? follow : add({.kind = Kind::star, .next = follow});
  if (c == '?') return add({.kind = Kind::any, .next = follow});
  return add({.kind = Kind::literal, .low = c, .next = follow});
}

int ersPattern::compileChain(std::string_view text, int follow) {
  for (auto c = text.rbegin(); c != text.rend(); ++c) follow = chainNode(*c, follow);
  return follow;
}

int ersPattern::compileFrom(std::size_t from) {
  if (fromPosition_[from] >= 0) return fromPosition_[from];
  // Plain characters up to the first set, then the set; every position of
  // that run begins the same pattern and is kept.
  std::size_t open = pattern_.find('[', from);
  std::size_t runEnd = open == std::string::npos ? pattern_.size() : open;
  int follow = accept_;
  if (open != std::string::npos) {
    std::size_t close = pattern_.find(']', open + 1);
    // An unclosed set never matches; what follows it is irrelevant.
    follow = close == std::string::npos
                 ? dead_
                 : compileSet(std::string_view(pattern_).substr(open + 1, close - open - 1), close);
  }
  fromPosition_[runEnd] = follow;
  for (std::size_t i = runEnd; i-- > from;) fromPosition_[i] = follow = chainNode(pattern_[i], follow);
  return follow;
}

int ersPattern::compileJoined(const std::string& head, std::size_t from) {
  if (full()) return dead_;
  auto key = std::make_pair(head, from);
  if (auto found = joined_.find(key); found != joined_.end()) return found->second;
  std::size_t open = head.find('[');
  int tail;
  if (open == std::string::npos) {
    tail = compileFrom(from);
    open = head.size();
  } else {
    // The set opened in head closes in the pattern text.
    std::size_t close = pattern_.find(']', from);
    tail = close == std::string::npos ? dead_
                                      : compileSet(head.substr(open + 1) + pattern_.substr(from, close - from), close);
  }
  int first = compileChain(std::string_view(head).substr(0, open), tail);
  joined_.emplace(std::move(key), first);
  return first;
}

int ersPattern::compileSet(std::string_view body, std::size_t close) {
  if (full()) return dead_;
  int follow = compileFrom(close + 1);
  Node set{.kind = Kind::set, .next = follow};
  if (!body.empty()) {
    std::size_t from = 0;
    while (true) {
      std::size_t comma = body.find(',', from);
      std::string_view alternative = body.substr(from, comma == std::string_view::npos ? body.npos : comma - from);
      set.alternatives.push_back(compileAlternative(alternative, close, follow));
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
  }
  return add(std::move(set));
}

int ersPattern::compileAlternative(std::string_view alternative, std::size_t close, int follow) {
  if (alternative.size() == 3 && alternative[1] == '-') {
    auto low = static_cast<unsigned char>(alternative[0]), high = static_cast<unsigned char>(alternative[2]);
    if (low > high) return dead_;
    return add({.kind = Kind::charRange, .low = alternative[0], .high = alternative[2], .next = follow});
  }
  if (alternative.find('-') != std::string_view::npos) {
    std::size_t pos = 0;
    auto first = readDecimal(alternative, pos);
    std::optional<std::int64_t> last;
    if (first && pos < alternative.size() && alternative[pos] == '-') {
      ++pos;
      last = readDecimal(alternative, pos);
    }
    if (!first || !last || *first > *last) return dead_;
    return add({.kind = Kind::numberRange, .first = *first, .last = *last, .next = follow});
  }
  // An alternative is a pattern of its own, read together with the rest.
  if (alternative.find('[') != std::string_view::npos) return compileJoined(std::string(alternative), close + 1);
  return compileChain(alternative, follow);
}

void ersPattern::numberLengths(const Node& node, std::string_view name, std::size_t pos,
                               std::vector<std::size_t>& lengths) {
  lengths.clear();
  std::size_t p = pos;
  bool negative = p < name.size() && name[p] == '-';
  if (negative) ++p;
  if (p >= name.size() || !isDigit(name[p])) return;
  if (name[p] == '0') {  // "0" is the only number written with a leading zero
    if (!negative && node.first <= 0 && 0 <= node.last) lengths.push_back(p + 1 - pos);
    return;
  }
  std::int64_t value = 0;
  for (std::size_t q = p; q < name.size() && isDigit(name[q]) && q - p < 10; ++q) {
    value = value * 10 + (name[q] - '0');
    std::int64_t n = negative ? -value : value;
    if (node.first <= n && n <= node.last) lengths.push_back(q + 1 - pos);
  }
}

bool ersPattern::matches(std::string_view name) const {
  // Marks of visited (node, position) pairs; a fresh generation per call
  // saves clearing the whole table.
  thread_local std::vector<std::uint32_t> marks;
  thread_local std::uint32_t generation = 0;
  const std::size_t width = name.size() + 1;
  const std::size_t cells = nodes_.size() * width;
  if (marks.size() < cells) marks.resize(cells, 0);
  if (++generation == 0) {
    std::fill(marks.begin(), marks.end(), 0);
    generation = 1;
  }

  // Kept from call to call: a scan matches one pattern against every register.
  thread_local std::vector<std::pair<int, std::size_t>> pending;
  thread_local std::vector<std::size_t> lengths;
  pending.clear();
  auto visit = [&](int node, std::size_t pos) {
    std::uint32_t& mark = marks[static_cast<std::size_t>(node) * width + pos];
    if (mark != generation) {
      mark = generation;
      pending.emplace_back(node, pos);
    }
  };
  visit(start_, 0);
  while (!pending.empty()) {
    auto [id, pos] = pending.back();
    pending.pop_back();
    const Node& node = nodes_[id];
    const bool more = pos < name.size();
    switch (node.kind) {
      case Kind::accept:
        if (!more) return true;
        break;
      case Kind::dead:
        break;
      case Kind::literal:
        if (more && name[pos] == node.low) visit(node.next, pos + 1);
        break;
      case Kind::any:
        if (more) visit(node.next, pos + 1);
        break;
      case Kind::star:
        visit(node.next, pos);
        if (more) visit(id, pos + 1);
        break;
      case Kind::set:
        // A set needs a character of the name to start on, even when an
        // alternative is empty.
        if (more)
          for (int alternative : node.alternatives) visit(alternative, pos);
        break;
      case Kind::charRange: {
        auto c = static_cast<unsigned char>(more ? name[pos] : 0);
        if (more && c >= static_cast<unsigned char>(node.low) && c <= static_cast<unsigned char>(node.high))
          visit(node.next, pos + 1);
        break;
      }
      case Kind::numberRange:
        numberLengths(node, name, pos, lengths);
        for (std::size_t length : lengths) visit(node.next, pos + length);
        break;
    }
  }
  return false;
}

int ersMatchName(const char* pattern, const char* name) {
  if (!pattern || !name) return -1;
  return ersPattern(pattern).matches(name) ? 0 : -1;
}
