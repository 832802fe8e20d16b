// The single writes that reached the simulated crate, read from its journal
// (TORVA_VISA_JOURNAL) a batch at a time, for tests of classes in ParamServer.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "torva/visa_simulator.h"

namespace torva::testing {

constexpr int kA16 = 1;
constexpr int kA24 = 2;
constexpr int kA32 = 3;

struct BusWrite {
  int space;
  uint64_t address;
  int width;
  uint32_t data;
  bool operator==(const BusWrite&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const BusWrite& w) {
  return out << "space " << w.space << " 0x" << std::hex << w.address << " w" << std::dec
             << w.width << " = 0x" << std::hex << w.data << std::dec;
}

class JournalWrites {
 public:
  explicit JournalWrites(std::string journal) : journal_(std::move(journal)) {}

  // The successful single writes since the last call.
  std::vector<BusWrite> next() {
    std::vector<BusWrite> writes;
    auto journal = torva::visa::readJournalFile(journal_);
    for (std::size_t i = seen_; i < journal.size(); ++i) {
      const auto& a = journal[i];
      if (a.direction == torva::visa::Direction::write && !a.block && a.status >= 0)
        writes.push_back({a.space, a.address, a.width, a.data.empty() ? 0 : a.data[0]});
    }
    seen_ = journal.size();
    return writes;
  }

 private:
  std::string journal_;
  std::size_t seen_ = 0;
};

}  // namespace torva::testing
