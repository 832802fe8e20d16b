// The spectrum directory as its writer (the spectrum server) and its readers
// (sasGetSpecMem and kin) both walk it. "MemSASBlock" holds the highest
// block in use (-1 for none); block n is "MemSASBases<n>" (each slot's size
// in bytes, 0 for a free slot) and "MemSASNames<n>" (each slot's name).
#pragma once

#include <cstdint>
#include <string_view>

#include "shmlib.h"

namespace shmlib {

class TORVA_EXPORT SpecDirectory {
 public:
  static constexpr int blocks = 100;
  static constexpr int slots = NETVAR_TEXT_SLOTS;

  struct Slot {
    int block = -1;
    int index = -1;
    int32_t size = -1;
  };
  // An empty directory has no block to read and answers unreadable.
  enum class Lookup { found, absent, unreadable };
  // A block's names, each cut to its slot; they point into text, so the
  // object is never copied.
  struct Names {
    Names() = default;
    Names(const Names&) = delete;
    Names& operator=(const Names&) = delete;
    std::string_view slot[slots];
    char text[slots * NETVAR_TEXT_SLOT_SIZE];
  };

  // Map the NetVars unless this object holds them already; false when one
  // cannot be mapped. They stay mapped for the object's holder to unmap.
  bool holdTop();
  bool holdBlock(int block);

  void* top() const { return top_; }
  void* bases(int block) const { return blocks_[block].bases; }
  void* names(int block) const { return blocks_[block].names; }

  // The top block held to the directory (-1 for an empty one); false when
  // "MemSASBlock" cannot be read.
  bool readTop(int& top);
  // The names of a held block; false when they cannot be read.
  bool readNames(int block, Names& names) const;
  // The first slot of the blocks in use that shows name, and its recorded
  // size.
  Lookup find(std::string_view name, Slot& slot);

 private:
  struct Block {
    void* bases = nullptr;
    void* names = nullptr;
  };
  void* top_ = nullptr;
  Block blocks_[blocks];
};

}  // namespace shmlib
