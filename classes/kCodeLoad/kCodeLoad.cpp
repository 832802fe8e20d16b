// kCodeLoad: loads a DSP program text file into a VRE readout module, the
// file's hexadecimal words written as consecutive 32-bit words from a start
// offset. The file's first two lines are a header; every further line holds
// up to four words, and a line that does not begin with one is passed over.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "torva/classes/direct_loader.h"
#include "torva/classes/file_names.h"
#include "torva/classes/hex_words.h"
#include "torva/classes/loader_messages.h"
#include "torva/classes/loader_options.h"
#include "torva/classes/plugin.h"
#include "torva/classes/same_fields.h"
#include "torva/classes/text_lines.h"
#include "torva/named_file.h"
#include "vxi.h"

namespace torva::classes {
namespace {

struct CodeLoadRecord {
  FileNames files;
  uint8_t slot;
  int32_t start;  // offset of the first word
};
static_assert(sizeof(CodeLoadRecord) == 24);
static_assert(offsetof(CodeLoadRecord, slot) == 16);
static_assert(offsetof(CodeLoadRecord, start) == 20);

constexpr int kHeaderLines = 2;
constexpr std::size_t kLongestLine = 249;
constexpr std::size_t kWordsPerLine = 4;

// The words of a program line: none for a line that does not begin with a
// hexadecimal digit (a comment, a blank line); nullopt for a line that does
// but is not one to four words and nothing else, which would otherwise load
// in part or load a misread number.
std::optional<std::vector<uint32_t>> lineWords(std::string_view line) {
  std::vector<uint32_t> words;
  std::string_view rest = line;
  std::string_view word = firstWord(rest, &rest);
  if (word.empty() || !std::isxdigit(static_cast<unsigned char>(word[0]))) return words;
  for (; !word.empty(); word = firstWord(rest, &rest)) {
    auto value = hexWord(word);
    if (!value || words.size() == kWordsPerLine) return std::nullopt;
    words.push_back(*value);
  }
  return words;
}

struct CodeLoad {
  using Record = CodeLoadRecord;

  static void failed(const std::string& detail) {
    logMessage(kLevelError, "DSP register failed to program DSP: " + detail);
  }

  static int load(const Record& r, const std::string& name) {
    NamedFile file = readNamedFile(name);
    if (!file) {
      failed("cannot open " + fileFailure(name, file));
      return -1;
    }
    TextLines lines(file.text, kLongestLine);
    for (int skipped = 0; skipped < kHeaderLines && lines.next(); ++skipped) {
    }
    uint32_t address = static_cast<uint32_t>(r.start);
    printText(textf("VRE DSPprogramLoad - start address %08X\n", address));
    while (lines.next()) {
      std::optional<std::vector<uint32_t>> words;
      if (!lines.tooLong()) words = lineWords(lines.text());
      if (!words) {
        failed(textf("line %d of file %s is not up to four hexadecimal words", lines.number(),
                     name.c_str()));
        return -1;
      }
      for (uint32_t word : *words) {
        if (vxiWrite(r.slot, 0, static_cast<int>(address), 32, static_cast<int>(word)) != 0) {
          failed(textf("write of 0x%08X at 0x%08X failed (line %d of file %s)", word, address,
                       lines.number(), name.c_str()));
          return -1;
        }
        address += 4;
      }
    }
    printText(textf("VRE DSPprogramLoad - end address %08X\n", address));
    return 0;
  }

  static int wtAttr(Record& r, const AttrText& text) {
    ScanResult scan = scanOptions(text, "ios", [&](char letter, OptionValue& v) {
      if (auto step = readLoaderOption(letter, v, r)) return *step;
      switch (letter) {
        case 'o': return store(r.start, v.number());
        default: return Step::taken;
      }
    });
    return scan == ScanResult::ok ? 0 : -1;
  }

  static std::string rdAttr(const Record& r) {
    return textf("-s%d -o0x%08x -i%s", r.slot, r.start, shownName(r.files.initial));
  }

  static std::optional<std::string> read(Record& r) { return currentName(r.files); }

  static bool sameAddress(const Record& a, const Record& b) {
    return sameFields(a, b, &Record::slot, &Record::start);
  }
  static int init(Record& r, Record* prev) { return initFromFile<CodeLoad>(r, prev); }
  static int write(Record& r, const AttrText& text) { return write(r, textOf(text)); }
  static int write(Record& r, std::string_view name) {
    return loadNamed<CodeLoad>(r, name);
  }
};

}  // namespace
}  // namespace torva::classes

TORVA_CLASS_PLUGIN(kCodeLoad, torva::classes::CodeLoad);
