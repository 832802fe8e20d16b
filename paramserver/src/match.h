// Register-name patterns: "?" one character, "*" any run, "[...]" a set of
// alternatives separated by "," (a character range such as a-f, a decimal
// range such as 08-10, or plain text that may hold "*" and "?").
//
// A pattern is compiled once into a small automaton and matched by walking
// (automaton node, name position) pairs, each at most once, so neither runs
// of "*" nor huge number ranges cost more than the pattern length times the
// name length.
#pragma once

#include <cstdint>
#include <string_view>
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

  int add(Node node);
  // Compiles pattern text up to its end into nodes ending at `follow`;
  // `inSet` text treats "[" as an ordinary character (sets do not nest).
  int compileText(std::string_view text, int follow, bool inSet);
  int compileSet(std::string_view body, int follow);
  int compileAlternative(std::string_view alternative, int follow);
  // Lengths of the decimal numbers in [first, last] that begin name at pos.
  static void numberLengths(const Node& node, std::string_view name, std::size_t pos,
                            std::vector<std::size_t>& lengths);

  std::vector<Node> nodes_;
  int start_ = -1;
};

// 0 when name matches pattern, -1 otherwise.
int ersMatchName(const char* pattern, const char* name);
