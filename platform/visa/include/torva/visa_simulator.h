// What tests and tools see of the simulated crate behind our VISA layer: the
// journal of bus accesses, fault injection, and a fresh start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "torva/export.h"
#include "torva/visa.h"

namespace torva::visa {

enum class Direction { read, write };

// One register-access call as the bus saw it: a single transfer has one
// datum, a block move one per item. A failed read carries no data.
struct BusAccess {
  Direction direction = Direction::read;
  bool block = false;
  int width = 16;  // bits
  VisaSpace space = kVisaA16;
  std::uint64_t address = 0;
  std::uint64_t count = 1;
  std::vector<std::uint32_t> data;
  VisaStatus status = kVisaSuccess;

  // "viIn16", "viMoveOut32", ...
  TORVA_EXPORT std::string call() const;
  bool operator==(const BusAccess&) const = default;
};

// One line of the journal file, e.g.
//   viMoveIn16 space=2 address=0x200100 count=2 data=0x1,0xbeef status=0x0
TORVA_EXPORT std::string formatJournalLine(const BusAccess& access);
TORVA_EXPORT std::optional<BusAccess> parseJournalLine(std::string_view line);
// Every well-formed line of a journal file (TORVA_VISA_JOURNAL).
TORVA_EXPORT std::vector<BusAccess> readJournalFile(const std::string& path);

// The in-process journal is kept only while recording is on (off at start).
TORVA_EXPORT void recordJournal(bool on);
TORVA_EXPORT std::vector<BusAccess> journal();
TORVA_EXPORT void clearJournal();

enum class FaultTarget { read, write, any };

// Makes matching accesses fail (a negative status: nothing is transferred) or
// succeed with a warning (a positive status: the transfer happens). An access
// matches when its direction fits and its bytes overlap first..last.
struct Fault {
  FaultTarget target = FaultTarget::any;
  VisaSpace space = kVisaA16;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  VisaStatus status = kVisaErrorBus;
  int times = 0;  // 0: every time; else only the next n matching accesses
};
TORVA_EXPORT void injectFault(const Fault& fault);
TORVA_EXPORT void clearFaults();

// Forgets the crate, its memory, the journal, the faults and the back end
// chosen (a real library is unloaded); the next viOpenDefaultRM reads the
// environment again. No other thread may be inside a VISA call meanwhile.
TORVA_EXPORT void restart();

}  // namespace torva::visa
