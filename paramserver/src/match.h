// Register-name patterns: "?" one character, "*" any run, "[...]" a set of
// alternatives separated by "," (a character range such as a-f, a decimal
// range such as 08-10, or a pattern of its own). A set runs to the first
// "]"; an alternative is matched followed by the rest of the pattern, read
// again as one pattern, so a "[" inside an alternative opens a set that
// closes in that rest: "[a[b]c]" matches "abc".
//
// A pattern is compiled once into a small automaton and matched by walking
// (automaton node, name position) pairs, each at most once, so neither runs
// of "*" nor huge number ranges cost more than the pattern length times the
// name length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ersPattern {
 public:
  explicit ersPattern(std::string_view pattern);
  bool matches(std::string_view name) const;

 private:
  enum class Kind : std::uint8_t { literal, any, star, set, charRange, numberRange, accept, dead };
  struct Node {
    Kind kind;
    char low = 0, high = 0;           // literal (low), charRange
    std::int64_t first = 0, last = 0;  // numberRange
    int next = -1;                    // the node after this one
    std::vector<int> alternatives{};    // set: the first node of each alternative
  };

  bool full() const;
  int add(Node node);
  // The node for one plain character, "?" or "*" (a run of "*" is one node).
  int chainNode(char c, int follow);
  // The pattern from position `from` of the pattern text to its end; each
  // position is compiled once.
  int compileFrom(std::size_t from);
  // The text `head` (which holds no "]") followed by the pattern text from
  // position `from`: an alternative and the rest of the pattern after it.
  int compileJoined(const std::string& head, std::size_t from);
  // A set whose body runs to the "]" at `close`, followed by the pattern
  // after that "]".
  int compileSet(std::string_view body, std::size_t close);
  int compileAlternative(std::string_view alternative, std::size_t close, int follow);
  // Plain characters, "?" and "*" of text, ending at `follow`.
  int compileChain(std::string_view text, int follow);
  // Lengths of the decimal numbers in [first, last] that begin name at pos.
  static void numberLengths(const Node& node, std::string_view name, std::size_t pos,
                            std::vector<std::size_t>& lengths);

  std::string pattern_;
  std::vector<int> fromPosition_;                            // compileFrom, -1 until compiled
  std::map<std::pair<std::string, std::size_t>, int> joined_;  // compileJoined
  int accept_ = -1;
  int dead_ = -1;
  std::vector<Node> nodes_;
  int start_ = -1;
};

// 0 when name matches pattern, -1 otherwise.
int ersMatchName(const char* pattern, const char* name);
