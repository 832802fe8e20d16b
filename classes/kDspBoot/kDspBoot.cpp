// kDspBoot: loads ADSP-2181 programs into the DSPs of a module through each
// DSP's host port (data port at offset + channel x stride + base, control
// port 4 above it). Files are first read into the library's cache; a write
// in mode 2 programs the DSP from there (see cached_loader.h).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dsp_program.h"
#include "torva/classes/bus.h"
#include "torva/classes/cached_loader.h"
#include "torva/classes/file_names.h"
#include "torva/classes/loader_messages.h"
#include "torva/classes/loader_options.h"
#include "torva/classes/plugin.h"
#include "torva/classes/program_lines.h"
#include "torva/classes/same_fields.h"
#include "vxi.h"

namespace torva::classes {
namespace {

struct DspBootRecord {
  FileNames files;
  uint8_t slot;
  int32_t base;
  int32_t channel;
  int32_t offset;  // of the data port
  int32_t stride;
  int32_t words;   // the cache's room for a file, in 16-bit words
  int32_t mode;
};
static_assert(sizeof(DspBootRecord) == 48);
static_assert(offsetof(DspBootRecord, slot) == 16);
static_assert(offsetof(DspBootRecord, base) == 20);
static_assert(offsetof(DspBootRecord, mode) == 40);

constexpr int32_t kDefaultWords = 8192;
constexpr std::size_t kLongestLine = 79;
constexpr int kControlAbove = 4;

struct DspProgram {
  int lines;
  std::vector<PortWrite> writes;
  int count() const { return lines; }
};

struct DspBoot {
  using Record = DspBootRecord;
  using Program = DspProgram;
  using Loader = CachedLoader<DspBoot>;
  static constexpr const char* kName = "kDspBoot";

  static int dataPort(const Record& r) { return cardOffset(r.offset, r.channel, r.stride, r.base); }

  static bool sameAddress(const Record& a, const Record& b) {
    return sameFields(a, b, &Record::slot, &Record::channel, &Record::base, &Record::stride,
                      &Record::offset, &Record::words);
  }

  static std::string lineError(int line, const std::string& what, const std::string& name) {
    return textf("kDspBoot: load_dsp2181: line %d: %s in file %s", line, what.c_str(), name.c_str());
  }

  // The file's lines go into a buffer of 2 x words bytes, each with its line
  // end and room for the NUL after it.
  static std::optional<Program> readProgram(const Record& r, const std::string& name) {
    const int64_t room = 2 * static_cast<int64_t>(r.words > 0 ? r.words : 0);
    int64_t used = 0;
    std::vector<std::string> lines;
    bool read = readProgramLines(kName, name, kLongestLine,
                                 [&](std::string_view line, int number) -> std::optional<std::string> {
      std::string text(line);
      if (auto rom = romSegmentIn(text)) return lineError(number, *rom, name);
      if (used + static_cast<int64_t>(text.size()) + 2 > room)
        return textf("kDspBoot: data buffer too small: line %d of file %s", number, name.c_str());
      used += static_cast<int64_t>(text.size()) + 1;
      lines.push_back(std::move(text));
      return std::nullopt;
    });
    if (!read) return std::nullopt;
    Program program{static_cast<int>(lines.size()), {}};
    if (auto error = hostPortWrites(lines, program.writes)) {
      logAndPrint(kLevelError, lineError(error->line, error->what, name));
      return std::nullopt;
    }
    return program;
  }

  static int program(const Record& r, const std::string& name, const Program& program) {
    const int data = dataPort(r);
    for (const PortWrite& w : program.writes) {
      int port = w.control ? data + kControlAbove : data;
      if (vxiWrite(r.slot, 0, port, 16, static_cast<int>(w.value)) != 0) {
        logMessage(kLevelError, "kDspBoot: failed to program DSP");
        printText(textf("kDspBoot: Error at address 0x%x (0x%x) loading %s\n", port, w.value,
                        w.programMemory ? "program" : "data"));
        return -1;
      }
    }
    printText(textf("kDspBoot: DSP in Dppc in slot %d loaded from file %s\n", r.slot, name.c_str()));
    return 0;
  }

  static int wtAttr(Record& r, const AttrText& text) {
    if (r.words == 0) r.words = kDefaultWords;
    // Only a lower-case o is the offset; O is listed to be passed over.
    ScanResult scan = scanOptions(text, "acilmoszO", [&](char letter, OptionValue& v) {
      if (auto step = readLoaderOption(letter, v, r)) return *step;
      switch (letter) {
        case 'a': return store(r.base, v.number());
        case 'c': return store(r.channel, v.number());
        case 'o': return store(r.offset, v.number());
        case 'z': return store(r.stride, v.number());
        case 'l': return store(r.words, v.number());
        case 'm': return store(r.mode, v.number());
        default: return Step::taken;
      }
    });
    return scan == ScanResult::ok ? 0 : -1;
  }

  static std::string rdAttr(const Record& r) {
    return textf("-s%d -c%d -a0x%06x -z0x%04x -o0x%06x -l%d -m%d -i%s", r.slot, r.channel, r.base,
                 r.stride, r.offset, r.words, r.mode, shownName(r.files.initial));
  }

  static std::optional<std::string> read(Record& r) { return currentName(r.files); }
  static int init(Record& r, Record* prev) { return Loader::init(r, prev); }
  static int write(Record& r, const AttrText& text) { return Loader::write(r, text); }
};

}  // namespace
}  // namespace torva::classes

TORVA_CLASS_PLUGIN(kDspBoot, torva::classes::DspBoot);
