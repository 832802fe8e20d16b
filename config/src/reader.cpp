#include "reader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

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

}  // namespace

Reader::Expect Reader::keyword(const std::string& token) {
  if (isKeyword(token, "module")) return Expect::ModuleName;
  if (isKeyword(token, "slot")) return Expect::Slot;
  if (isKeyword(token, "detector")) return Expect::DetectorName;
  if (isKeyword(token, "socket") || isKeyword(token, "channel")) return Expect::Channel;
  return Expect::Keyword;
}

void Reader::feed(const std::string& token) {
  switch (expect_) {
    case Expect::Keyword:
      expect_ = keyword(token);
      return;
    case Expect::ModuleName:
      moduleName_ = token;
      moduleGiven_ = true;
      break;
    case Expect::Slot:
      slotText_ = token;
      slotGiven_ = true;
      break;
    case Expect::DetectorName:
      detectorName_ = token;
      detectorGiven_ = true;
      break;
    case Expect::Channel:
      channelText_ = token;
      channelGiven_ = true;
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
  std::optional<int> channel = leadingNumber(channelText_);
  if (!channel) {
    announce(kError, textf("ERS: detector %s: channel \"%s\" is not a number - detector ignored", detectorName_.c_str(),
                           channelText_.c_str()));
    return;
  }
  buildDetector(current_, detectorName_, *channel);
}

}  // namespace torva::config
