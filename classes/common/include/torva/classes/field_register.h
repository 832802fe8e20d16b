// What the bit-field classes (kBitField, kSpecSlot, kWord16) share: a field
// of a register word given by -b (shift) and -l (length), and for the memory
// registers a write and a read offset, each at offset + channel x stride +
// base. Records name their fields shift, length, and where they have them
// writeOffset, readOffset, channel, stride and base.
#pragma once

#include <optional>
#include <string>

#include "torva/classes/access.h"
#include "torva/classes/bits.h"
#include "torva/classes/bus.h"
#include "torva/classes/options.h"
#include "torva/classes/reply.h"
#include "torva/classes/same_fields.h"

namespace torva::classes {

template <class R>
BitField fieldOf(const R& r) {
  return {r.shift, r.length};
}

template <class R>
int readAddressOf(const R& r) {
  return cardOffset(r.readOffset, r.channel, r.stride, r.base);
}

template <class R>
int writeAddressOf(const R& r) {
  return cardOffset(r.writeOffset, r.channel, r.stride, r.base);
}

// Init's take-over test of the memory field classes: the previous register
// put the same initial value into the same field of the same register, so
// the module already holds it.
template <class R>
bool sameInitialField(const R& a, const R& b) {
  return sameFields(a, b, &R::initial, &R::slot, &R::channel, &R::base, &R::stride,
                    &R::writeOffset, &R::readOffset, &R::width, &R::length, &R::shift);
}

// Whether a Write keeps the module's bits outside the field: in "rw", unless
// the field is the whole word. (Init in "rw" reads the module even then.)
template <class R>
bool writeKeepsOthers(const R& r) {
  return r.access == kReadWrite && !fieldOf(r).whole();
}

// Places value in the record's field, keeps the register word as the shadow
// and writes it. With keepOthers the bits outside the field are the module's
// (readWord gives them; -1 when that read fails, nothing written), otherwise
// they are 0. A whole-word field takes the value as it is, though the module
// is still read when asked to. writeWord(word) returns the bus call's result.
template <class R, class ReadWord, class WriteWord>
int writeFieldWord(R& r, uint32_t value, bool keepOthers, ReadWord&& readWord,
                   WriteWord&& writeWord) {
  uint32_t kept = 0;
  if (keepOthers) {
    std::optional<uint32_t> word = readWord();
    if (!word) return -1;
    kept = *word;
  }
  uint32_t word = fieldOf(r).merge(kept, value);
  r.shadow = static_cast<int32_t>(word);
  return writeWord(word);
}

// The -f and -i part of an attribute text for records with format, initial
// and hasInitial: " -fd" or " -fx", then the initial value, if one was given,
// in that format (hexadecimal with the field's digits).
template <class R>
std::string formatAndInitialText(const R& r) {
  if (r.format != 'd') {
    if (!r.hasInitial) return " -fx";
    return textf(" -fx -i0x%0*x", static_cast<int>(fieldDigits(r.length, r.width)), r.initial);
  }
  return r.hasInitial ? textf(" -fd -i%d", r.initial) : " -fd";
}

// -b and -l, and for records with both offsets -o (sets both) and -O (the
// read offset alone); nullopt for any other letter.
template <class R>
std::optional<Step> readFieldOption(char letter, const OptionValue& value, R& r) {
  switch (letter) {
    case 'b': return store(r.shift, value.numberUpTo(31));
    case 'l': return store(r.length, value.numberUpTo(32));
    default: break;
  }
  if constexpr (requires { r.readOffset; }) {
    auto offset = value.number();
    if (letter == 'O') return store(r.readOffset, offset);
    if (letter == 'o') {
      if (offset) r.readOffset = *offset;
      return store(r.writeOffset, offset);
    }
  }
  return std::nullopt;
}

}  // namespace torva::classes
