// Which bits of its card a register row reaches, read from its attribute
// text the way its class addresses the register.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace torva::tables {

enum class Access { ReadOnly, WriteOnly, ReadWrite, ReadClear };

struct Reach {
  bool a16;           // the slot's A16 configuration space, else its A24 memory
  uint32_t address;   // card offset of the register
  int width;          // register width in bits
  uint32_t mask;      // the register's bits the row holds
  Access access;
};

// Empty for the classes that hold no register bits of their own: block
// views (kWordArray), program loaders, ports that only drain or locate, and
// the classes without a slot.
std::vector<Reach> reaches(std::string_view className, std::string_view text);

bool wholeRegister(const Reach& r);
bool sameRegister(const Reach& a, const Reach& b);
bool overlap(const Reach& a, const Reach& b);

}  // namespace torva::tables
