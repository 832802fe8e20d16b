// Masks for bit positions and fields. Shifting a 32-bit value by 32 is
// undefined in C++, so every class builds its masks here.
#pragma once

#include <cstdint>

namespace torva::classes {

// The low n bits set (n of 32 or more: all bits).
constexpr uint32_t lowBits(unsigned n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u; }

// The single bit n (0 for n of 32 or more).
constexpr uint32_t bitAt(unsigned n) { return n >= 32 ? 0u : 1u << n; }

// A field of `length` bits starting at bit `shift` of a register word. Shift
// and length both 0 mean the whole word; length 0 with a shift is empty.
struct BitField {
  unsigned shift;
  unsigned length;

  constexpr bool whole() const { return shift == 0 && length == 0; }
  // The field's bits in place within the word.
  constexpr uint32_t mask() const {
    if (whole()) return 0xFFFFFFFFu;
    return shift >= 32 ? 0u : lowBits(length) << shift;
  }
  constexpr uint32_t extract(uint32_t word) const {
    if (whole()) return word;
    return shift >= 32 ? 0u : (word >> shift) & lowBits(length);
  }
  // value placed in the field, the other bits taken from kept.
  constexpr uint32_t merge(uint32_t kept, uint32_t value) const {
    if (whole()) return value;
    if (shift >= 32) return kept;
    return (kept & ~mask()) | ((value & lowBits(length)) << shift);
  }
};

// The hexadecimal digits a field shows: one per four bits of its length, or
// of the register's width for a whole-word field.
constexpr unsigned fieldDigits(unsigned length, unsigned width) {
  return length ? (length + 3) / 4 : width / 4;
}

}  // namespace torva::classes
