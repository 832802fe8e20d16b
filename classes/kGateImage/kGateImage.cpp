// kGateImage: downloads an MCS file into the LCA of the trigger module in
// its slot, byte by byte through the module's data port, with a handshake on
// its control register BCR2. "Internal_LCA_Program" stands for the module's
// own program: writing it does nothing, and Read shows it until a file has
// been downloaded. Every module access is a no-inhibit one, 16 bits wide.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "mcs_download.h"
#include "torva/classes/direct_loader.h"
#include "torva/classes/file_names.h"
#include "torva/classes/heap_text.h"
#include "torva/classes/loader_messages.h"
#include "torva/classes/loader_options.h"
#include "torva/classes/plugin.h"
#include "torva/named_file.h"
#include "vxi.h"

namespace torva::classes {
namespace {

struct GateImageRecord {
  FileNames files;
  uint8_t slot;
};
static_assert(sizeof(GateImageRecord) == 24);
static_assert(offsetof(GateImageRecord, slot) == 16);

constexpr const char* kInternalProgram = "Internal_LCA_Program";

// Module registers.
constexpr int kBcr2 = 0x204;
constexpr int kStatus = 0x208;
constexpr int kInitRegister = 0x234;
constexpr int kDataPort = 0x300;
constexpr uint32_t kDoneBit = 0x08;  // status
constexpr uint32_t kInitBit = 0x01;
constexpr int kInitTests = 2000;

std::optional<uint32_t> readRegister(int slot, int offset) {
  int value = 0;
  if (vxiReadNI(slot, 0, offset, 16, &value) != 0) return std::nullopt;
  return static_cast<uint32_t>(value);
}

bool writeRegister(int slot, int offset, uint32_t value) {
  return vxiWriteNI(slot, 0, offset, 16, static_cast<int>(value)) == 0;
}

// A refused download: its text printed as it always was, and logged for the
// operators (source 5) as the other loaders log theirs, without the printed
// text's spacing and with what was being downloaded where.
void refuse(const std::string& printed, int slot, const std::string& name) {
  printText(printed);
  const std::size_t first = printed.find_first_not_of(" \n");
  const std::size_t last = printed.find_last_not_of(" \n");
  const std::string reason = printed.substr(first, last - first + 1);
  logMessage(kLevelError,
             textf("kGateImage: %s (downloading %s into slot %d)", reason.c_str(), name.c_str(), slot));
}

// The whole file as text, CR LF read as LF, and beginning as an MCS file
// does; nullopt after saying why not.
std::optional<std::string> readMcsFile(int slot, const std::string& name) {
  printText(textf("Connecting to file %s ..... \n", name.c_str()));
  NamedFile file = readNamedFile(name);
  if (!file) {
    refuse(textf("Unable to open %s \n", fileFailure(name, file).c_str()), slot, name);
    return std::nullopt;
  }
  if (file.text.empty()) {
    refuse(textf("Error reading file %s.\n", name.c_str()), slot, name);
    return std::nullopt;
  }
  std::string text = withUnixLineEnds(std::move(file.text));
  printText(textf("File %s opened and %zu bytes read into a buffer.\n", name.c_str(), text.size()));
  if (text[0] != ':') {
    refuse(textf("Error file %s does not start with :. Is it an mcs file?.\n", name.c_str()), slot, name);
    return std::nullopt;
  }
  return text;
}

// The number of bytes written, or -1.
int sendMcsFile(int slot, const std::string& name, std::string_view text) {
  McsPort port{
      [slot](uint8_t byte) { return writeRegister(slot, kDataPort, byte); },
      [slot]() -> std::optional<bool> {
        auto status = readRegister(slot, kStatus);
        if (!status) return std::nullopt;
        return (*status & kDoneBit) != 0;
      }};
  McsResult result = sendMcsBytes(text, port);
  if (result.error) {
    refuse(textf("Error in file %s line %d: %s \n", name.c_str(), result.error->line,
                 result.error->what.c_str()),
           slot, name);
    return -1;
  }
  return result.written;
}

// BCR2 read, shown and written back with more bits set.
std::optional<uint32_t> raiseBcr2(int slot, int step, uint32_t bits) {
  auto bcr2 = readRegister(slot, kBcr2);
  if (!bcr2) return std::nullopt;
  printText(textf("%d:BCR2 = %04X \n", step, *bcr2));
  if (!writeRegister(slot, kBcr2, *bcr2 | bits)) return std::nullopt;
  return bcr2;
}

// Up to kInitTests reads; an access that fails ends the wait at once.
bool initWentHigh(int slot) {
  for (int test = 0; test < kInitTests; ++test) {
    auto init = readRegister(slot, kInitRegister);
    if (!init) return false;
    if (*init & kInitBit) return true;
  }
  return false;
}

bool download(int slot, const std::string& name) {
  if (slot == 0) {
    refuse(" Slot 0 is NOT a Trigger module ! ", slot, name);
    return false;
  }
  if (rmAddress(slot) == 0) {
    refuse(textf("No module at Slot %d \n ", slot), slot, name);
    return false;
  }
  // The handshake below starts the LCA's configuration: a file that cannot
  // be downloaded is found out before the module is touched.
  std::optional<std::string> text = readMcsFile(slot, name);
  if (!text) return false;
  std::optional<uint32_t> b;
  if (!raiseBcr2(slot, 1, 0x20) || !raiseBcr2(slot, 2, 0x08) || !(b = raiseBcr2(slot, 3, 0x10)) ||
      !writeRegister(slot, kBcr2, *b)) {
    refuse(textf("BCR2 of slot %d cannot be accessed \n", slot), slot, name);
    return false;
  }
  if (!initWentHigh(slot)) {
    refuse(textf(" Init has not gone high after %d tests \n", kInitTests), slot, name);
    return false;
  }
  printText(textf("4:BCR2 = %04X, starting download\n", *b));
  int written = sendMcsFile(slot, name, *text);
  if (written < 0) printText(textf("Error writing data to the LCA, %d \n", written));
  printText(textf("%d bytes written, at slot %d, address 0x%X\n", written, slot, kDataPort));
  bool ended = writeRegister(slot, kBcr2, *b & 0xFFDF);
  ended = writeRegister(slot, kBcr2, *b & 0xFFC7) && ended;
  return written >= 0 && ended;
}

struct GateImage {
  using Record = GateImageRecord;

  static bool sameAddress(const Record& a, const Record& b) { return a.slot == b.slot; }

  static int wtAttr(Record& r, const AttrText& text) {
    ScanResult scan = scanOptions(text, "is", [&](char letter, OptionValue& v) {
      return readLoaderOption(letter, v, r).value_or(Step::taken);
    });
    return scan == ScanResult::ok ? 0 : -1;
  }

  static std::string rdAttr(const Record& r) {
    return textf("-s%d -i%s", r.slot, shownName(r.files.initial));
  }

  static std::optional<std::string> read(Record& r) {
    return r.files.current ? r.files.current : kInternalProgram;
  }

  static int init(Record& r, Record* prev) { return initFromFile<GateImage>(r, prev); }
  static int write(Record& r, const AttrText& text) { return write(r, textOf(text)); }

  // A failed download keeps the name: it says what the LCA was last given.
  static int write(Record& r, std::string_view name) {
    if (name == kInternalProgram) return 0;
    if (!storeHeapText(r.files.current, name)) return -1;
    return download(r.slot, r.files.current) ? 0 : -1;
  }
};

}  // namespace
}  // namespace torva::classes

TORVA_CLASS_PLUGIN(kGateImage, torva::classes::GateImage);
