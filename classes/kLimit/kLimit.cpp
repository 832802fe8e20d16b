// kLimit: a threshold chosen by step number from a table of up to 40 raw
// byte values. Clients write a step (or a raw "0x" value, optionally with a
// new step table) and read back the current step with the table.
#include <array>
#include <cstddef>
#include <cstdint>

#include "torva/classes/bus.h"
#include "torva/classes/numbers.h"
#include "torva/classes/plugin.h"
#include "torva/classes/same_fields.h"

namespace torva::classes {
namespace {

constexpr int kSteps = 40;
constexpr uint32_t kTop = 255;  // the raw of step 0, and the ceiling of the table

using StepTable = std::array<uint8_t, kSteps>;  // entry n - 1 holds step n

struct LimitRecord {
  int32_t initialStep;
  int32_t currentStep;  // the step of the raw last written
  int32_t offset;
  uint8_t slot;
  StepTable table;
};
static_assert(sizeof(LimitRecord) == 56);
static_assert(offsetof(LimitRecord, table) == 13);

// A list such as "10,20,30". The entries not given continue the list's
// trend from its first entry, capped at 255. In an attribute text a '-'
// (the next option) also ends the list. nullopt when no entry is there.
std::optional<StepTable> readStepTable(const char* text, bool endsAtOption) {
  std::array<int, kSteps + 1> entry{};  // 1-based
  int given = 0;
  const char* p = text;
  while (given < kSteps) {
    const char* end = nullptr;
    auto number = scanInt(p, &end);
    if (!number) break;
    entry[++given] = *number & 0xFF;
    p = end;
    while (*p && *p != ',' && !(endsAtOption && *p == '-')) ++p;
    if (*p != ',') break;
    ++p;
  }
  if (given == 0) return std::nullopt;
  for (int i = given; i < kSteps; ++i) {
    int next = i == 1 ? 2 * entry[1] : (i * entry[i] - entry[1]) / (i - 1);
    entry[i + 1] = next > static_cast<int>(kTop) || next < 0 ? kTop : next;
  }
  StepTable table{};
  for (int n = 1; n <= kSteps; ++n) table[n - 1] = static_cast<uint8_t>(entry[n]);
  return table;
}

// "e1,e2,..." up to and including the first entry of 255.
std::string tableText(const StepTable& table) {
  std::string text = textf("%d", table[0]);
  for (int n = 1; n < kSteps && table[n - 1] != kTop; ++n) text += textf(",%d", table[n]);
  return text;
}

// Step 0 stands for 255, a step above 40 for the last entry; no negative steps.
std::optional<uint32_t> rawOfStep(int32_t step, const StepTable& table) {
  if (step < 0) return std::nullopt;
  if (step == 0) return kTop;
  return table[step > kSteps ? kSteps - 1 : step - 1];
}

// The first step whose entry reaches the raw; 41 when none does.
int32_t stepOfRaw(uint32_t raw, const StepTable& table) {
  for (int n = 1; n <= kSteps; ++n)
    if (table[n - 1] >= raw) return n;
  return kSteps + 1;
}

struct Limit {
  using Record = LimitRecord;

  static int writeRaw(Record& r, uint32_t raw) {
    r.currentStep = stepOfRaw(raw, r.table);
    return vxiWrite(r.slot, 0, r.offset, 16, static_cast<int>(raw));
  }

  static int wtAttr(Record& r, const AttrText& text) {
    ScanResult scan = scanOptions(text, "iost", [&](char letter, OptionValue& v) {
      switch (letter) {
        case 's': return store(r.slot, v.slot());
        case 'i': return store(r.initialStep, v.number());
        case 'o': return store(r.offset, v.number());
        case 't': return store(r.table, readStepTable(v.text(), true));
        default: return Step::taken;
      }
    });
    return scan == ScanResult::ok ? 0 : -1;
  }

  static std::string rdAttr(const Record& r) {
    return textf("-s%d -o0x%02x -t%s -i%d", r.slot, r.offset, tableText(r.table).c_str(),
                 r.initialStep);
  }

  static std::optional<std::string> read(Record& r) {
    return textf("%d -t%s", r.currentStep, tableText(r.table).c_str());
  }

  // The text is a step or a "0x" raw, optionally followed by "-t" and a new
  // step table. A text that fails changes nothing.
  static int write(Record& r, const AttrText& text) {
    const char* start = text.c_str();
    StepTable table = r.table;
    const char* p = skipBlanks(start);
    while (*p && *p != ' ' && *p != '\t') ++p;
    p = skipBlanks(p);
    if (p[0] == '-' && (p[1] == 't' || p[1] == 'T')) {
      auto given = readStepTable(skipBlanks(p + 2), false);
      if (!given) return -1;
      table = *given;
    }
    std::optional<uint32_t> raw;
    if (isRawText(start)) {
      if (auto number = scanUnsigned(start)) raw = *number > kTop ? kTop : *number;
    } else if (auto step = scanInt(start)) {
      raw = rawOfStep(*step, table);
    }
    if (!raw) return -1;
    r.table = table;
    return writeRaw(r, *raw);
  }

  static int init(Record& r, const Record* prev) {
    if (prev && sameFields(r, *prev, &Record::initialStep, &Record::slot, &Record::offset,
                           &Record::table)) {
      r.currentStep = prev->currentStep;
      return 0;
    }
    auto raw = rawOfStep(r.initialStep, r.table);
    if (!raw) return -1;
    r.currentStep = r.initialStep;
    return vxiWrite(r.slot, 0, r.offset, 16, static_cast<int>(*raw));
  }
};

}  // namespace
}  // namespace torva::classes

TORVA_CLASS_PLUGIN(kLimit, torva::classes::Limit);
