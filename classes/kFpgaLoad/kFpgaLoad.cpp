// kFpgaLoad: loads one half of a module's LCA configuration memory from an
// Intel HEX file through the module's A24 window, checks the bitstream
// header, and once both halves have loaded in this process has the module
// program its LCAs.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "lca_records.h"
#include "torva/classes/bus.h"
#include "torva/classes/direct_loader.h"
#include "torva/classes/file_names.h"
#include "torva/classes/loader_messages.h"
#include "torva/classes/loader_options.h"
#include "torva/classes/plugin.h"
#include "torva/classes/same_fields.h"
#include "torva/named_file.h"
#include "vxi.h"

namespace torva::classes {
namespace {

struct FpgaLoadRecord {
  FileNames files;
  uint8_t slot;
  uint16_t offset;  // of this half in the module's window
};
static_assert(sizeof(FpgaLoadRecord) == 24);
static_assert(offsetof(FpgaLoadRecord, slot) == 16);
static_assert(offsetof(FpgaLoadRecord, offset) == 18);

// Module registers, 16 bits wide.
constexpr int kControl = 0x84;
constexpr int kRunControl = 0x86;
constexpr int kStatus = 0x98;
constexpr uint32_t kRunVxi = 0x04;          // run control: the module's VXI activity
constexpr uint32_t kLoadDone = 0x1000;      // control, set when the load is over
constexpr uint32_t kProgramLcas = 0x3200;   // control, written before kLoadDone
constexpr uint32_t kLcasProgrammed = 0x80;  // status
constexpr uint32_t kSecondHalf = 8192;      // offsets from here on are the second half

// Configuring the LCAs takes milliseconds; a module that has not finished
// after this long is taken as failed rather than waited for without end.
constexpr auto kPollInterval = std::chrono::milliseconds(16);
constexpr int kMostPolls = 64;

// Which halves loaded in this process; both set makes a load program the LCAs.
bool halfLoaded[2] = {false, false};

std::optional<uint32_t> readRegister(int slot, int offset) { return busRead(slot, 0, offset, 16); }

bool writeRegister(int slot, int offset, uint32_t value) {
  return vxiWrite(slot, 0, offset, 16, static_cast<int>(value)) == 0;
}

struct FpgaLoad {
  using Record = FpgaLoadRecord;

  static bool programLcas(int slot) {
    if (!writeRegister(slot, kControl, kProgramLcas) || !writeRegister(slot, kControl, kLoadDone))
      return false;
    for (int poll = 0; poll < kMostPolls; ++poll) {
      auto status = readRegister(slot, kStatus);
      if (!status) return false;
      if (*status & kLcasProgrammed) return true;
      std::this_thread::sleep_for(kPollInterval);
    }
    logMessage(kLevelError, textf("LCA register: LCAs in slot %d not programmed after %d ms", slot,
                                  static_cast<int>(kMostPolls * kPollInterval.count())));
    return false;
  }

  // The half's memory, read back after the load.
  static bool memoryGood(const Record& r) {
    uint16_t words[3];
    for (int i = 0; i < 3; ++i) {
      auto word = readRegister(r.slot, r.offset + 2 * i);
      if (!word) return false;
      words[i] = static_cast<uint16_t>(*word);
    }
    auto end = readRegister(r.slot, r.offset + 2 * static_cast<int>(kBitstreamEndWord));
    return end && bitstreamHeaderGood(words[0], words[1], words[2]) &&
           bitstreamEndGood(static_cast<uint16_t>(*end));
  }

  // The records go into the half and each word is read back at once. The
  // first half ends where the second begins: a longer file would overwrite
  // it. The second half's end is the module's, where writes fail.
  static std::optional<RecordError> loadMemory(const Record& r, std::string_view file) {
    uint32_t room = r.offset < kSecondHalf ? (kSecondHalf - r.offset) / 2 : UINT32_MAX;
    return loadRecords(file, room, [&](uint32_t index, uint16_t word) {
      int at = r.offset + 2 * static_cast<int>(index);
      if (!writeRegister(r.slot, at, word)) return false;
      auto back = readRegister(r.slot, at);
      return back && *back == word;
    });
  }

  // The file is read before the module is touched, so a file that cannot
  // be read leaves the module's control register as it was.
  static int load(const Record& r, const std::string& name) {
    NamedFile file = readNamedFile(name);
    if (!file) {
      logMessage(kLevelError, "LCA register unable to open file - " + fileFailure(name, file));
      return -1;
    }
    vxiBusAddress memory = vxiAddress(r.slot, r.offset);
    if (memory == 0) {
      logMessage(kLevelError, textf("LCA register found no module memory in slot %d", r.slot));
      return -1;
    }
    auto control = readRegister(r.slot, kControl);
    auto run = readRegister(r.slot, kRunControl);
    if (!control || !run || !writeRegister(r.slot, kControl, 0)) {
      logMessage(kLevelError, textf("LCA register cannot access the control registers in slot %d: file %s not loaded",
                                    r.slot, name.c_str()));
      return -1;
    }

    bool& loaded = halfLoaded[r.offset < kSecondHalf ? 0 : 1];
    loaded = false;
    std::string message;
    if (!writeRegister(r.slot, kRunControl, *run & ~kRunVxi)) {
      message = "LCA register failed to stop VXI";
    } else if (auto error = loadMemory(r, file.text)) {
      message = textf("LCA register failed to load LCA memory: line %d of file %s: %s", error->line,
                      name.c_str(), error->what.c_str());
    } else if (!memoryGood(r)) {
      message = "LCA register found bad data in LCA memory: file " + name;
    } else {
      loaded = true;
      message = textf("LCA register loaded LCA memory at %p",
                      reinterpret_cast<void*>(static_cast<uintptr_t>(memory)));
    }
    logMessage(kLevelError, message);

    bool good = loaded;
    if (halfLoaded[0] && halfLoaded[1]) {
      good = programLcas(r.slot);
      if (good) logMessage(kLevelInformation, "LCA register programmed LCAs");
      else logMessage(kLevelError, "LCA register failed to program LCAs");
    }
    bool controlRestored = writeRegister(r.slot, kControl, *control | kLoadDone);
    bool runRestored = writeRegister(r.slot, kRunControl, *run);
    return good && controlRestored && runRestored ? 0 : -1;
  }

  static int wtAttr(Record& r, const AttrText& text) {
    ScanResult scan = scanOptions(text, "ios", [&](char letter, OptionValue& v) {
      if (auto step = readLoaderOption(letter, v, r)) return *step;
      switch (letter) {
        case 'o': return store(r.offset, v.number());
        default: return Step::taken;
      }
    });
    return scan == ScanResult::ok ? 0 : -1;
  }

  static std::string rdAttr(const Record& r) {
    return textf("-s%d -o0x%04x -i%s", r.slot, r.offset, shownName(r.files.initial));
  }

  static std::optional<std::string> read(Record& r) { return currentName(r.files); }

  static bool sameAddress(const Record& a, const Record& b) {
    return sameFields(a, b, &Record::slot, &Record::offset);
  }
  static int init(Record& r, Record* prev) { return initFromFile<FpgaLoad>(r, prev); }
  static int write(Record& r, const AttrText& text) { return write(r, textOf(text)); }
  static int write(Record& r, std::string_view name) {
    return loadNamed<FpgaLoad>(r, name);
  }
};

}  // namespace
}  // namespace torva::classes

TORVA_CLASS_PLUGIN(kFpgaLoad, torva::classes::FpgaLoad);
