#include "reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <utility>

#include "messages.h"
#include "module_names.h"
#include "module_types.h"
#include "torva/loose_match.h"

namespace torva::config {
namespace {

constexpr int kHighestSlot = 12;

// The decimal number a token begins with, as "%d" reads it ("5" and "5,"
// give 5); none when it begins with no number or the number is too large.
std::optional<int> leadingNumber(const std::string& token) {
  const char* begin = token.c_str();
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

bool isKeyword(const std::string& token, const char* keyword) { return looseNameMatch(token.c_str(), keyword, 4) == 0; }

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool printableByte(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

// Register names are built from tokens and must be printable: a NUL would
// cut every name built from the token to the same few characters.
bool printable(const std::string& token) {
  return std::all_of(token.begin(), token.end(), [](char c) { return printableByte(static_cast<unsigned char>(c)); });
}

// A token as a message shows it: other bytes as \xNN, a long one cut.
std::string shown(const std::string& token) {
  constexpr std::size_t kShown = 40;
  std::string text;
  for (std::size_t i = 0; i < token.size() && i < kShown; ++i) {
    auto c = static_cast<unsigned char>(token[i]);
    text += printableByte(c) && c != '\\' ? std::string(1, static_cast<char>(c)) : textf("\\x%02X", c);
  }
  return token.size() > kShown ? text + "..." : text;
}

}  // namespace

std::vector<Token> splitTokens(std::string_view text) {
  std::vector<Token> tokens;
  int line = 1;
  for (std::size_t at = 0; at < text.size();) {
    if (isSeparator(text[at])) {
      if (text[at++] == '\n') ++line;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    tokens.push_back({std::string(text.substr(at, end - at)), line});
    at = end;
  }
  return tokens;
}

Reader::Expect Reader::keyword(const std::string& token) {
  if (isKeyword(token, "module")) return Expect::ModuleName;
  if (isKeyword(token, "slot")) return Expect::Slot;
  if (isKeyword(token, "detector")) return Expect::DetectorName;
  if (isKeyword(token, "socket") || isKeyword(token, "channel")) return Expect::Channel;
  return Expect::Keyword;
}

void Reader::feed(const Token& token) {
  const bool refused = !printable(token.text);
  auto refuse = [&](const char* what, const char* outcome) {
    announce(kError, textf("ERS: line %d: %s \"%s\" holds a byte outside 0x21-0x7E - %s", token.line, what,
                           shown(token.text).c_str(), outcome));
  };
  auto take = [&](std::string& value, bool& given, bool& entryRefused, const char* what, const char* outcome) {
    value = token.text;
    given = true;
    if (refused) refuse(what, outcome);
    entryRefused = entryRefused || refused;
  };
  switch (expect_) {
    case Expect::Keyword:
      // Never a keyword, even when it begins with one.
      if (refused)
        refuse("token", "ignored");
      else
        expect_ = keyword(token.text);
      return;
    case Expect::ModuleName:
      take(moduleName_, moduleGiven_, moduleRefused_, "module name", "module entry refused");
      break;
    case Expect::Slot:
      take(slotText_, slotGiven_, moduleRefused_, "slot", "module entry refused");
      break;
    case Expect::DetectorName:
      take(detectorName_, detectorGiven_, detectorRefused_, "detector name", "detector entry refused");
      break;
    case Expect::Channel:
      take(channelText_, channelGiven_, detectorRefused_, "channel", "detector entry refused");
      break;
  }
  expect_ = Expect::Keyword;
  if (moduleGiven_ && slotGiven_)
    completeModule();
  else if (detectorGiven_ && channelGiven_)
    completeDetector();
}

// A module entry ends any detector entry still waiting for its other half.
void Reader::completeModule() {
  moduleGiven_ = slotGiven_ = detectorGiven_ = channelGiven_ = false;
  detectorRefused_ = false;
  // Its detectors go with it, as with any module that is not built.
  if (std::exchange(moduleRefused_, false)) {
    current_ = {"", 0, kFailedModule};
    return;
  }
  std::string name = moduleName_;
  std::optional<int> slot = leadingNumber(slotText_);
  if (!slot || *slot < 0 || *slot > kHighestSlot) {
    announce(kError, textf("ERS: module %s: slot \"%s\" is not a slot number 0-%d - module ignored", name.c_str(),
                           slotText_.c_str(), kHighestSlot));
    current_ = {name, 0, kFailedModule};
    return;
  }
  int code = configAddModule(name, *slot);
  current_ = {name, *slot, code};
}

void Reader::completeDetector() {
  detectorGiven_ = channelGiven_ = false;
  if (std::exchange(detectorRefused_, false)) return;
  std::optional<int> channel = leadingNumber(channelText_);
  if (!channel) {
    announce(kError, textf("ERS: detector %s: channel \"%s\" is not a number - detector ignored", detectorName_.c_str(),
                           channelText_.c_str()));
    return;
  }
  buildDetector(current_, detectorName_, *channel);
}

}  // namespace torva::config
