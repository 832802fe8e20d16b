// Traces that print an address behind a literal "0x" take its hex digits
// alone: "%p" would print a "0x" of its own ("0x0x7f...").
#pragma once

#include <cinttypes>
#include <cstdint>

#define TORVA_HEX_ADDRESS "0x%" PRIxPTR

namespace torva {

inline std::uintptr_t hexAddress(const void* address) { return reinterpret_cast<std::uintptr_t>(address); }

}  // namespace torva
