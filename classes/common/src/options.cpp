/*
 * Scans an attribute text for a dash followed by a known letter and hands each one to the caller's
 * handler with a view of its value. The handler reads the value as a number, word or other form,
 * and its answer decides whether the scan goes on. Reading a word also moves the scan, so that
 * dashes inside the word are not taken for options.
 */
#include "torva/classes/options.h"

#include <cctype>
#include <cstring>

#include "torva/classes/access.h"
#include "torva/classes/numbers.h"

namespace torva::classes {

AttrText::AttrText(const char* text, int length) {
  // Copies exactly length characters, so the source needs no NUL; a null text or a length of 0 or
  // less gives an empty text.
  if (text && length > 0) copy_.assign(text, static_cast<std::size_t>(length));
}

std::optional<int32_t> OptionValue::number() const { return scanInt(at_); }

std::optional<uint32_t> OptionValue::numberUpTo(uint32_t max) const {
  auto value = scanUnsigned(at_);
  if (!value || *value > max) return std::nullopt;
  return value;
}

static bool startsOption(const char* p) {
  return p[0] == '-' && std::isalpha(static_cast<unsigned char>(p[1]));
}

std::string_view OptionValue::word() {
  const char* end = at_;
  // A value that starts like an option is an absent one: in "-u -d2" the unit is empty and the
  // scan still finds -d.
  if (!startsOption(at_))
    while (*end && !std::isspace(static_cast<unsigned char>(*end))) ++end;
  resume_ = end;
  return {at_, static_cast<std::size_t>(end - at_)};
}

std::optional<uint8_t> OptionValue::slot() const {
  auto value = numberUpTo(12);
  if (!value) return std::nullopt;
  return static_cast<uint8_t>(*value);
}

std::optional<uint8_t> OptionValue::width() const {
  // The first character alone decides, so "16" and "1" both mean 16 bits.
  switch (*at_) {
    case '1': return 16;
    case '3': return 32;
    case '8': return 8;
    default: return std::nullopt;
  }
}

std::optional<uint8_t> OptionValue::access(int names) {
  return matchAccess(word(), names);
}

Step readFormat(const OptionValue& value, char& format) {
  switch (value.first()) {
    case 'd': case 'D': format = 'd'; return Step::taken;
    case 'x': case 'X': format = 'x'; return Step::taken;
    // An unknown letter is reported as bad but still leaves the format at hexadecimal.
    default: format = 'x'; return Step::bad;
  }
}

Step readFlaggedNumber(const OptionValue& value, int32_t& number, uint8_t& given) {
  auto read = value.number();
  // Leaving before either store keeps the old number and its flag together.
  if (!read) return Step::bad;
  number = *read;
  given = 1;
  return Step::taken;
}

bool OptionValue::onOff() const { return *at_ != '0' && *at_ != 'O' && *at_ != 'o'; }

static char otherCase(char c) {
  auto u = static_cast<unsigned char>(c);
  return static_cast<char>(std::islower(u) ? std::toupper(u) : std::tolower(u));
}

char matchLetter(char c, std::string_view letters) {
  if (c == 0 || !std::isalpha(static_cast<unsigned char>(c))) return 0;
  // The exact case wins, so a list may hold both cases of a letter with different meanings;
  // otherwise 'D' finds 'd'.
  if (letters.find(c) != std::string_view::npos) return c;
  char other = otherCase(c);
  if (letters.find(other) != std::string_view::npos) return other;
  return 0;
}

static const char* skipValueLead(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '=') ++p;
  return p;
}

ScanResult scanOptions(const AttrText& text, std::string_view letters,
                       const OptionHandler& handle) {
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  ScanResult result = ScanResult::ok;
  for (const char* p = begin; p < end; ++p) {
    if (*p != '-') continue;
    char letter = matchLetter(p[1], letters);
    if (!letter) continue;
    OptionValue value(skipValueLead(p + 2));
    switch (handle(letter, value)) {
      case Step::taken: break;
      // A bad value is remembered and the later options are still handled, whereas stop ends the
      // scan at once and hides an earlier bad.
      case Step::bad: result = ScanResult::bad; break;
      case Step::stop: return ScanResult::stopped;
    }
    // A word value is passed over whole; every other value is visited too.
    if (value.resumeAt() && value.resumeAt() > p + 1) p = value.resumeAt() - 1;
  }
  return result;
}

}  // namespace torva::classes
