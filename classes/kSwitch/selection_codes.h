// How each selection list's entries sit in a multiplexer's register field:
// f is the field value, g = f & 7 its group or channel code and h = f >> 3 its
// entry part. Every entry of every list comes back as itself (a name written
// is the name read), and within one field a selection made for one channel
// never reads as a selection of another channel.
#pragma once

#include <cstdint>
#include <optional>

#include "selections.h"

namespace torva::classes {

// The field value selecting entry from a register on channel; nullopt when
// the list's layout has no place for a per-channel entry on that channel.
std::optional<uint32_t> encodeSelection(const SelectionList& list, int entry, unsigned channel);

// The entry a field value shows to a register on channel (shift: the field's
// position, which decides the half of a shared analog register); nullopt
// when it shows none ("Disconnected").
std::optional<int> decodeSelection(const SelectionList& list, uint32_t field, unsigned channel,
                                   unsigned shift);

}  // namespace torva::classes
