// kCardBoot: loads a card's DSP from a file of 16-bit hexadecimal words, one
// a line, each sent as one 32-bit write to the same address of the card.
// Files are first read into the library's cache; a write in mode 2 programs
// the card from there (see cached_loader.h).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "torva/classes/cached_loader.h"
#include "torva/classes/file_names.h"
#include "torva/classes/hex_words.h"
#include "torva/classes/loader_messages.h"
#include "torva/classes/loader_options.h"
#include "torva/classes/plugin.h"
#include "torva/classes/program_lines.h"
#include "torva/classes/same_fields.h"
#include "vxi.h"

namespace torva::classes {
namespace {

struct CardBootRecord {
  FileNames files;
  uint8_t slot;
  int32_t address;  // every word is written here
  int32_t words;    // the cache's room for a file; a file holds fewer
  int32_t packing;
  int32_t mode;
};
static_assert(sizeof(CardBootRecord) == 40);
static_assert(offsetof(CardBootRecord, slot) == 16);
static_assert(offsetof(CardBootRecord, address) == 20);
static_assert(offsetof(CardBootRecord, mode) == 32);

constexpr int32_t kDefaultWords = 8192;
constexpr int32_t kDefaultPacking = 4;
// Packing 3 puts the word in the upper half; any other the lower half.
constexpr int32_t kUpperHalfPacking = 3;
constexpr std::size_t kLongestLine = 15;

struct CardProgram {
  std::vector<uint16_t> words;
  int count() const { return static_cast<int>(words.size()); }
};

struct CardBoot {
  using Record = CardBootRecord;
  using Program = CardProgram;
  using Loader = CachedLoader<CardBoot>;
  static constexpr const char* kName = "kCardBoot";

  static bool sameAddress(const Record& a, const Record& b) {
    return sameFields(a, b, &Record::slot, &Record::address, &Record::words);
  }

  static uint32_t busValue(const Record& r, uint16_t word) {
    if (r.packing == kUpperHalfPacking) return static_cast<uint32_t>(word) << 16 | 0xFFFF;
    return 0xFFFF0000u | word;
  }

  // Blank lines are passed over; every other line holds one word.
  static std::optional<Program> readProgram(const Record& r, const std::string& name) {
    Program program;
    bool read = readProgramLines(kName, name, kLongestLine,
                                 [&](std::string_view line, int number) -> std::optional<std::string> {
      std::string_view word = firstWord(line);
      if (word.empty()) return std::nullopt;
      auto value = hexWord(word);
      if (!value || *value > 0xFFFF)
        return textf("kCardBoot: line %d: bad 16-bit hexadecimal word in file %s", number,
                     name.c_str());
      program.words.push_back(static_cast<uint16_t>(*value));
      if (static_cast<int64_t>(program.words.size()) >= r.words)
        return textf("kCardBoot: data buffer too small: line %d of file %s", number, name.c_str());
      return std::nullopt;
    });
    if (!read) return std::nullopt;
    return program;
  }

  static int program(const Record& r, const std::string& name, const Program& program) {
    for (std::size_t i = 0; i < program.words.size(); ++i) {
      uint32_t value = busValue(r, program.words[i]);
      if (vxiWrite(r.slot, 0, r.address, 32, static_cast<int>(value)) != 0) {
        logMessage(kLevelError, "kCardBoot: failed to program DSP");
        printText(textf("kCardBoot: Error at word %zu (0x%x) while loading from file %s\n", i, value,
                        name.c_str()));
        return -1;
      }
    }
    printText(textf("kCardBoot: DSP in GIR in slot %d loaded from file %s\n", r.slot, name.c_str()));
    return 0;
  }

  static int wtAttr(Record& r, const AttrText& text) {
    if (r.words == 0) r.words = kDefaultWords;
    if (r.packing == 0) r.packing = kDefaultPacking;
    ScanResult scan = scanOptions(text, "ailmsv", [&](char letter, OptionValue& v) {
      if (auto step = readLoaderOption(letter, v, r)) return *step;
      switch (letter) {
        case 'a': return store(r.address, v.number());
        case 'l': return store(r.words, v.number());
        case 'v': return store(r.packing, v.number());
        case 'm': return store(r.mode, v.number());
        default: return Step::taken;
      }
    });
    return scan == ScanResult::ok ? 0 : -1;
  }

  static std::string rdAttr(const Record& r) {
    return textf("-s%d -a0x%08x -l%d -v%d -m%d -i%s", r.slot, r.address, r.words, r.packing, r.mode,
                 shownName(r.files.initial));
  }

  static std::optional<std::string> read(Record& r) { return currentName(r.files); }
  static int init(Record& r, Record* prev) { return Loader::init(r, prev); }
  static int write(Record& r, const AttrText& text) { return Loader::write(r, text); }
};

}  // namespace
}  // namespace torva::classes

TORVA_CLASS_PLUGIN(kCardBoot, torva::classes::CardBoot);
