/*
 * Looks a spectrum up by name in a directory kept in NetVars. find reads the number of the last
 * block, then walks the blocks from 0, mapping each one's names and sizes on first need. The
 * mapped pointers stay in the object, so later calls reuse them and retry only those still null.
 */
#include "spec_directory.h"

#include <algorithm>
#include <string>

namespace shmlib {

bool SpecDirectory::holdTop() {
  if (!top_) top_ = getNetVarMem("MemSASBlock");
  return top_ != nullptr;
}

bool SpecDirectory::holdBlock(int block) {
  Block& b = blocks_[block];
  std::string number = std::to_string(block);
  if (!b.bases) b.bases = getNetVarMem(("MemSASBases" + number).c_str());
  if (!b.names) b.names = getNetVarMem(("MemSASNames" + number).c_str());
  return b.bases && b.names;
}

bool SpecDirectory::readNames(int block, Names& names) const {
  if (readNetStringMem(blocks_[block].names, 0, slots, names.text) != 0) return false;
  const char* p = names.text;
  for (auto& name : names.slot) {
    name = p;
    // The texts lie packed, so the next one starts just past this one's terminating zero.
    p += name.size() + 1;
  }
  return true;
}

bool SpecDirectory::readTop(int& top) {
  int32_t value = -1;
  if (!holdTop() || readNetIntMem(top_, 0, 1, &value) != 0) return false;
  // The directory has its 100 blocks whatever the word says.
  top = std::clamp<int32_t>(value, -1, blocks - 1);
  return true;
}

SpecDirectory::Lookup SpecDirectory::find(std::string_view name, Slot& slot) {
  int top;
  if (!readTop(top) || top < 0) return Lookup::unreadable;
  Names names;
  for (int b = 0; b <= top; ++b) {
    if (!holdBlock(b)) return Lookup::unreadable;
    // Unreadable names skip just this block, while a failed mapping ends the search.
    if (!readNames(b, names)) continue;
    for (int s = 0; s < slots; ++s) {
      if (names.slot[s] != name) continue;
      int32_t size = 0;
      if (readNetIntMem(blocks_[b].bases, s, 1, &size) != 0) return Lookup::unreadable;
      slot = {b, s, size};
      return Lookup::found;
    }
  }
  return Lookup::absent;
}

}  // namespace shmlib
