/*
 * Turns the stored lines of a program file into an ordered list of host-port writes, without
 * touching the bus itself. hostPortWrites empties the list and runs a Walk over the lines; a
 * segment marker takes the lines it needs, emits an address and sets programMemory_, which decides
 * how the words after it are split. romSegmentIn is a separate check of a single line that Walk
 * does not call.
 */
#include "dsp_program.h"

#include <string_view>

#include "torva/classes/hex_words.h"

namespace torva::classes {

namespace {

constexpr char kEscape = 27;
constexpr uint32_t kDataMemory = 0x4000;  // control-port flag of a data address

class Walk {
 public:
  Walk(const std::vector<std::string>& lines, std::vector<PortWrite>& writes)
      : lines_(lines), writes_(writes) {}

  std::optional<DspFileError> run() {
    // The first line is the file's header.
    for (next_ = 1; next_ < lines_.size();) {
      std::size_t at = next_++;
      std::string_view word = firstWord(lines_[at]);
      if (word.empty() || word[0] == '#' || word[0] == kEscape) continue;
      std::optional<DspFileError> error;
      if (word.starts_with("@PA")) {
        error = programSegment(at);
      } else if (word.starts_with("@DA")) {
        error = dataSegment(at);
      } else if (auto value = hexWord(word)) {
        wordWrites(*value);
      } else {
        error = DspFileError{static_cast<int>(at + 1), "bad hexadecimal word"};
      }
      if (error) return error;
    }
    // programMemory_ is set before the boot word because the file may end in a data segment, and
    // that word must still go out as two writes.
    control(0);
    programMemory_ = true;
    wordWrites(bootWord_);
    return std::nullopt;
  }

 private:
  // The hexadecimal word on the line after the one at `after`.
  std::optional<uint32_t> nextWord(std::size_t after, const char* what, DspFileError& error) {
    // Comment and blank lines are not skipped here as they are in run, so the wanted word must be
    // on the very next line.
    if (next_ >= lines_.size()) {
      error = {static_cast<int>(after + 1), std::string(what) + " missing at the end"};
      return std::nullopt;
    }
    std::size_t at = next_++;
    auto value = hexWord(firstWord(lines_[at]));
    if (!value) error = {static_cast<int>(at + 1), std::string("bad ") + what};
    return value;
  }

  std::optional<DspFileError> programSegment(std::size_t at) {
    DspFileError error;
    auto address = nextWord(at, "program address", error);
    if (!address) return error;
    programMemory_ = true;
    if (*address != 0) {
      control(*address);
      return std::nullopt;
    }
    // The address was on line at + 1, so that is the line named if the file ends here.
    auto boot = nextWord(at + 1, "word for program address 0", error);
    if (!boot) return error;
    bootWord_ = *boot;
    control(1);
    return std::nullopt;
  }

  std::optional<DspFileError> dataSegment(std::size_t at) {
    DspFileError error;
    auto address = nextWord(at, "data address", error);
    if (!address) return error;
    programMemory_ = false;
    control(*address | kDataMemory);
    return std::nullopt;
  }

  void control(uint32_t value) { writes_.push_back({true, value, programMemory_}); }

  // Program word 0x123456 becomes 0x1234 then 0x56; in data memory 0x12345 is cut to 0x2345.
  void wordWrites(uint32_t word) {
    if (programMemory_) {
      writes_.push_back({false, (word >> 8) & 0xFFFF, true});
      writes_.push_back({false, word & 0xFF, true});
    } else {
      writes_.push_back({false, word & 0xFFFF, false});
    }
  }

  const std::vector<std::string>& lines_;
  std::vector<PortWrite>& writes_;
  std::size_t next_ = 1;
  // Words ahead of the first segment marker are therefore split as program words.
  bool programMemory_ = true;
  uint32_t bootWord_ = 0;
};

}  // namespace

std::optional<std::string> romSegmentIn(const std::string& line) {
  std::string_view word = firstWord(line);
  if (word.starts_with("@PO")) return "Unable to treat ROM program segment";
  if (word.starts_with("@DO")) return "Unable to treat ROM data segment";
  if (word.starts_with("@BO")) return "Unable to treat ROM Boot Memory";
  return std::nullopt;
}

// After an error, writes still holds what was produced before the bad line, so the caller must not
// send it.
std::optional<DspFileError> hostPortWrites(const std::vector<std::string>& lines,
                                           std::vector<PortWrite>& writes) {
  writes.clear();
  return Walk(lines, writes).run();
}

}  // namespace torva::classes
