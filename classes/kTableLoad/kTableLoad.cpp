// kTableLoad: loads one of the suppression tables into a module's table
// memory (16-bit words at 0x4000, of which the module keeps 4 bits) and
// checks it by reading it back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "suppression_tables.h"
#include "table_file.h"
#include "torva/classes/heap_text.h"
#include "torva/classes/loader_messages.h"
#include "torva/classes/plugin.h"
#include "vxi.h"

namespace torva::classes {
namespace {

constexpr int kTableOffset = 0x4000;

struct TableLoadRecord {
  uint8_t slot;
  uint8_t initialTable;  // 0-3
  // 0 until a write has been verified, then the table number + 1: Read never
  // names a table the module was not seen to hold.
  uint8_t verifiedTable;
  uint8_t unused[5];
  char* lastText;  // the text of the last verified write, owned by the record
};
static_assert(sizeof(TableLoadRecord) == 16);
static_assert(offsetof(TableLoadRecord, verifiedTable) == 2);
static_assert(offsetof(TableLoadRecord, lastText) == 8);

// Owns a heap text until a record takes it.
struct PendingText {
  char* text = nullptr;
  ~PendingText() { freeHeapText(text); }
};

// A refusal: its message printed at once, and logged for the operators as
// the program loaders log theirs, with what the write was loading where.
int refuse(const std::string& message, const std::string& loading) {
  logAndPrint(kLevelError, message, loading);
  return -1;
}

// Writes the table to the module and compares the 4 bits it keeps of each word.
int transfer(int slot, const SuppressionTable& table, const char* text) {
  const std::string loading = textf(" (loading %s into slot %d)", text, slot);
  if (vxiWriteBlock(slot, 0, kTableOffset, 16, table.data(), kTableWords) != 0)
    return refuse("Error in class kTableLoad writing to module", loading);
  std::array<uint16_t, kTableWords> back{};
  if (vxiReadBlock(slot, 0, kTableOffset, 16, back.data(), kTableWords) != 0)
    return refuse("Error in class kTableLoad reading from module", loading);
  for (int word = 0; word < kTableWords; ++word) {
    unsigned received = back[word] & 0xFu;
    if (static_cast<int>(received) != table[word]) {
      return refuse(
          textf("Error in class kTableLoad comparing data at word %d - expected %x  received %x",
                word, static_cast<unsigned>(static_cast<uint16_t>(table[word])), received),
          loading);
    }
  }
  return 0;
}

struct TableLoad {
  using Record = TableLoadRecord;

  static int wtAttr(Record& r, const AttrText& text) {
    ScanResult scan = scanOptions(text, "si", [&](char letter, OptionValue& v) {
      if (letter == 's') return store(r.slot, v.slot());
      auto table = suppressionTableNamed(v.word());
      if (!table || *table > kFileTable) return Step::bad;
      r.initialTable = static_cast<uint8_t>(*table);
      return Step::taken;
    });
    return scan == ScanResult::ok ? 0 : -1;
  }

  static std::string rdAttr(const Record& r) {
    return textf("-s%d -i%s", r.slot, suppressionTableName(r.initialTable));
  }

  // The names of the computed tables select them (by their first two
  // characters); any other text names a table file.
  static int load(Record& r, const char* text) {
    PendingText kept;
    if (!storeHeapText(kept.text, text)) return -1;
    int number = suppressionTableNamed(text).value_or(kFileTable);
    if (number >= kFileTable) {
      number = kFileTable;
      if (auto failure = readTableFile(text, suppressionTable(kFileTable)))
        return refuse(textf("Error in class kTableLoad reading table file %s: %s", text, failure->c_str()),
                      "");
    }
    if (transfer(r.slot, suppressionTable(number), text) != 0) return -1;
    r.verifiedTable = static_cast<uint8_t>(number + 1);
    takeOverHeapText(r.lastText, kept.text);
    return 0;
  }

  static int write(Record& r, const AttrText& text) { return load(r, text.c_str()); }

  static std::optional<std::string> read(Record& r) {
    if (r.verifiedTable == 0) return suppressionTableName(kNoTable);
    int number = r.verifiedTable - 1;
    if (number == kFileTable) return r.lastText ? r.lastText : "";
    return suppressionTableName(number);
  }

  // The module still holds what the previous register of this name loaded
  // when slot and initial table are unchanged. ParamServer frees the
  // previous record's block alone: a text not taken over is freed here.
  static bool tookOver(Record& r, Record& prev) {
    const bool same = prev.verifiedTable && prev.slot == r.slot && prev.initialTable == r.initialTable;
    if (same) {
      r.verifiedTable = prev.verifiedTable;
      takeOverHeapText(r.lastText, prev.lastText);
    }
    freeHeapText(prev.lastText);
    return same;
  }

  static int init(Record& r, Record* prev) {
    if (prev && tookOver(r, *prev)) return 0;
    return load(r, suppressionTableName(r.initialTable));
  }
};

}  // namespace
}  // namespace torva::classes

TORVA_CLASS_PLUGIN(kTableLoad, torva::classes::TableLoad);
