/*
 * Manages malloc-owned text fields, where each field owns its block and null means no text.
 */
#include "torva/classes/heap_text.h"

#include <cstdlib>
#include <cstring>

namespace torva::classes {

bool storeHeapText(char*& field, std::string_view text) {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) return false;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = 0;
  // Freed only after copying, so text may lie inside the old block, and a failed allocation keeps
  // it.
  std::free(field);
  field = copy;
  return true;
}

void takeOverHeapText(char*& field, char*& previous) {
  if (&field == &previous) return;
  std::free(field);
  field = previous;
  previous = nullptr;
}

void freeHeapText(char*& field) {
  std::free(field);
  field = nullptr;
}

}  // namespace torva::classes
