// The keyword state machine of the configuration file. "module" and "slot",
// in either order, configure a module; "detector" and "channel" (or
// "socket"), in either order, a detector on the module configured last.
// Each keyword takes the token after it as its value; every other token is
// skipped. Keywords are recognised loosely (at least four letters, one
// letter wrong, or the whole word with more after it).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "detector_types.h"

namespace torva::config {

struct Token {
  std::string text;
  int line;  // from 1
};

// The white-space separated tokens of a file's text.
std::vector<Token> splitTokens(std::string_view text);

// One reader per file, so nothing of one file carries over into the next.
class Reader {
 public:
  void feed(const Token& token);

 private:
  enum class Expect { Keyword, ModuleName, Slot, DetectorName, Channel };
  static Expect keyword(const std::string& token);
  void completeModule();
  void completeDetector();

  Expect expect_ = Expect::Keyword;
  std::string moduleName_, slotText_, detectorName_, channelText_;
  bool moduleGiven_ = false, slotGiven_ = false, detectorGiven_ = false, channelGiven_ = false;
  // An entry with a token that no register name may hold is read to its end
  // and then refused whole.
  bool moduleRefused_ = false, detectorRefused_ = false;
  BuiltModule current_;  // the module the detectors that follow attach to
};

}  // namespace torva::config
