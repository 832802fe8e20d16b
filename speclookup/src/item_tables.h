// The detector types a parameter name can start with, and the item names each
// type's parameters have.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace speclookup {

using ItemTable = std::vector<std::string>;

enum class GroupRule { fixed, detector, vre, detectorPlus128 };
enum class QRule { fromName, always3, threeForCloverBgo };

struct DetectorType {
  std::string_view name;
  bool numbered;
  GroupRule group;
  int fixedGroup;  // for GroupRule::fixed
  const ItemTable& items;
  int firstItem;
  QRule q;
  int adcChannels;     // 32 or 64: items past the last channel wrap back; 0 otherwise
  int eventEntry;      // position of the event-number entry whose item is replaced, or -1
  int eventItem;       // that entry's item
};

// In the order they are tried; a type name matches as a prefix.
std::span<const DetectorType> detectorTypes();

}  // namespace speclookup
