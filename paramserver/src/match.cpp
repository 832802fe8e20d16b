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

}  // namespace

ersPattern::ersPattern(std::string_view pattern) {
  int accept = add({.kind = Kind::accept});
  start_ = compileText(pattern, accept, false);
}

int ersPattern::add(Node node) {
  nodes_.push_back(std::move(node));
  return static_cast<int>(nodes_.size() - 1);
}

int ersPattern::compileText(std::string_view text, int follow, bool inSet) {
  // Split into elements first, then chain them from the last one back so
  // every node knows the node that follows it.
  struct Element {
    Kind kind;
    char c;
    std::string_view body;
  };
  std::vector<Element> elements;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '*') {
      if (elements.empty() || elements.back().kind != Kind::star) elements.push_back({Kind::star, c, {}});
    } else if (c == '?') {
      elements.push_back({Kind::any, c, {}});
    } else if (c == '[' && !inSet) {
      std::size_t close = text.find(']', i + 1);
      if (close == std::string_view::npos) {
        // An unclosed set never matches; what follows it is irrelevant.
        elements.push_back({Kind::dead, c, {}});
        break;
      }
      elements.push_back({Kind::set, c, text.substr(i + 1, close - i - 1)});
      i = close;
    } else {
      elements.push_back({Kind::literal, c, {}});
    }
  }
  for (auto e = elements.rbegin(); e != elements.rend(); ++e) {
    if (e->kind == Kind::set)
      follow = compileSet(e->body, follow);
    else
      follow = add({.kind = e->kind, .low = e->c, .next = follow});
  }
  return follow;
}

int ersPattern::compileSet(std::string_view body, int follow) {
  Node set{.kind = Kind::set, .next = follow};
  if (!body.empty()) {
    std::size_t from = 0;
    while (true) {
      std::size_t comma = body.find(',', from);
      std::string_view alternative = body.substr(from, comma == std::string_view::npos ? body.npos : comma - from);
      set.alternatives.push_back(compileAlternative(alternative, follow));
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
  }
  return add(std::move(set));
}

int ersPattern::compileAlternative(std::string_view alternative, int follow) {
  if (alternative.size() == 3 && alternative[1] == '-') {
    auto low = static_cast<unsigned char>(alternative[0]), high = static_cast<unsigned char>(alternative[2]);
    if (low > high) return add({.kind = Kind::dead});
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
    if (!first || !last || *first > *last) return add({.kind = Kind::dead});
    return add({.kind = Kind::numberRange, .first = *first, .last = *last, .next = follow});
  }
  return compileText(alternative, follow, true);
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
