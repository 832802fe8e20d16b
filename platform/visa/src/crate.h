// A simulated VXI crate: cards answer at their A16 configuration registers
// (0xC000 + 64 x logical address) and in their A24 or A32 memory windows;
// anything else on the bus is a bus error.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "card_memory.h"
#include "crate_spec.h"

namespace torva::visa {

class Crate {
 public:
  explicit Crate(const CrateSpec& spec);

  // resource is "<name>::memacc" with a name the crate answers to.
  bool answers(std::string_view resource) const;
  // One item of 1, 2 or 4 bytes; no journal, no faults.
  VisaStatus read(VisaSpace space, std::uint64_t address, int bytes, std::uint32_t& value);
  VisaStatus write(VisaSpace space, std::uint64_t address, int bytes, std::uint32_t value);

 private:
  struct Card {
    CardMemory config{64};
    std::unique_ptr<CardMemory> memory;
    VisaSpace space = 0;  // of the memory window
    std::uint64_t base = 0;
  };
  // The area and offset an access lands in, or null (bus error).
  CardMemory* decode(VisaSpace space, std::uint64_t address, int bytes, std::uint64_t& offset);

  std::vector<std::string> resources_;
  std::array<std::unique_ptr<Card>, 256> cards_;
  // The cards with a memory window, searched for every A24/A32 item moved.
  std::vector<Card*> windows_;
};

}  // namespace torva::visa
