// The description of a simulated crate, as read from a crate file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "torva/visa_simulator.h"

namespace torva::visa {

// The address-space code a card shows in bits 13-12 of its ID register.
enum class CardSpace : std::uint16_t { a24 = 0, a32 = 1, reserved = 2, a16 = 3 };

enum class Behaviour { plain, readOnly, writeOnly, readClear, fifo };

struct RegisterSpec {
  bool config = false;  // in the A16 configuration area, else in the memory window
  std::uint32_t offset = 0;
  int width = 16;
  Behaviour behaviour = Behaviour::plain;
  bool hasValue = false;
  std::uint32_t value = 0;
  std::vector<std::uint32_t> fifoItems;
};

struct CardSpec {
  int la = 0;  // logical address: configuration registers at 0xC000 + 64 x la
  std::uint16_t manufacturer = 0;
  std::uint16_t model = 0;
  CardSpace space = CardSpace::a16;
  std::uint64_t size = 0;  // memory window, a power of two (A24/A32 cards)
  std::uint64_t base = 0;  // its bus address, a multiple of size
  std::vector<RegisterSpec> registers;

  // Required-memory code m of the device-type register.
  int memoryCode() const;
  // The offset register that places the window at base.
  std::uint16_t offsetRegister() const;
};

struct CrateSpec {
  std::vector<std::string> resources;  // names viOpen accepts before "::memacc"
  std::vector<CardSpec> cards;
  std::vector<Fault> faults;
};

// Parses a crate file's text; false with "line N: why" in error.
bool parseCrate(std::string_view text, CrateSpec& crate, std::string& error);

}  // namespace torva::visa
