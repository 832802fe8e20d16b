// The attribute-option scanner every register class uses to fill its record
// from an attribute text such as "-s3 -o0x94 -w16 -prw".
//
// An option is a dash, a letter, then a value that begins after any blanks
// and '=' characters (-s3, -s 3 and -s=3 are the same). Each class names the
// letters it knows; a letter is taken in either case unless the class lists
// both cases, which then mean different things (kScaled's g and G). Letters
// the class does not know are passed over.
//
// After an option the scan goes on right after its dash, so texts written for
// the original parse exactly as they did; only a value read as a word (a unit,
// an access name, a file or parameter name) moves the scan past the word, so a
// name such as "run-a.dat" never sets option -a.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace torva::classes {

// A private NUL-terminated copy of a counted attribute or value text; values
// are read in place, and pointers into it stay valid while it lives.
class AttrText {
 public:
  AttrText(const char* text, int length);
  const char* c_str() const { return copy_.c_str(); }
  std::size_t size() const { return copy_.size(); }

 private:
  std::string copy_;
};

// The value of one option, from its first character to the end of the text.
class OptionValue {
 public:
  explicit OptionValue(const char* at) : at_(at) {}

  const char* text() const { return at_; }
  char first() const { return *at_; }

  // A number read as "%i"; nullopt when there is none.
  std::optional<int32_t> number() const;
  // A number not above max, compared unsigned (so negatives are out of range).
  std::optional<uint32_t> numberUpTo(uint32_t max) const;

  // The value up to the next blank; the scan resumes after it. A value that
  // is itself the next option ("-u -d0") is an empty word.
  std::string_view word();
  // Where the scan goes on when the handler read a word; null otherwise.
  const char* resumeAt() const { return resume_; }

  // Readers of the values several classes share; nullopt for a bad value.
  std::optional<uint8_t> slot() const;                    // 0-12
  std::optional<uint8_t> width() const;                   // '8', '1'(6), '3'(2)
  std::optional<uint8_t> access(int names);               // "ro" "wo" "rw" ["rc"]
  // -N style switch: off when the value begins with '0', 'O' or 'o'.
  bool onOff() const;

 private:
  const char* at_;
  const char* resume_ = nullptr;
};

enum class Step {
  taken,  // the value was good (or the letter needs none)
  bad,    // the value was out of range: the field stays, the scan goes on
  stop,   // end the scan at once with a failure
};

enum class ScanResult { ok, bad, stopped };

// Returns the canonical letter of the class's set for c, or 0 when unknown.
char matchLetter(char c, std::string_view letters);

using OptionHandler = std::function<Step(char letter, OptionValue& value)>;

// Handlers may keep pointers into the text (values read after the scan), so
// the text must outlive the call: a temporary is refused.
ScanResult scanOptions(const AttrText& text, std::string_view letters,
                       const OptionHandler& handle);
ScanResult scanOptions(const AttrText&& text, std::string_view letters,
                       const OptionHandler& handle) = delete;

// -f: 'd' (decimal) or 'x' (hexadecimal), in either case; anything else is
// bad, and the format still becomes 'x'.
Step readFormat(const OptionValue& value, char& format);

// A number that also marks that it was given (-i of the classes whose Init
// needs an initial value).
Step readFlaggedNumber(const OptionValue& value, int32_t& number, uint8_t& given);

// Helper for handlers: stores a present value and tells whether it was good.
template <class Field, class Value>
Step store(Field& field, const std::optional<Value>& value) {
  if (!value) return Step::bad;
  field = static_cast<Field>(*value);
  return Step::taken;
}

}  // namespace torva::classes
