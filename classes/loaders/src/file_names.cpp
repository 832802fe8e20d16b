/*
 * Handles the heap-held names in a loader's record: stores, frees and compares them, and gives a
 * null name a printable form.
 */
#include "torva/classes/file_names.h"

#include <cstring>

#include "torva/classes/heap_text.h"

namespace torva::classes {

Step readInitialName(OptionValue& value, FileNames& names) {
  return storeHeapText(names.initial, value.word()) ? Step::taken : Step::stop;
}

void freeNames(FileNames& names) {
  freeHeapText(names.initial);
  freeHeapText(names.current);
}

const char* shownName(const char* name) { return name ? name : "(NULL)"; }

std::string currentName(const FileNames& names) {
  return names.current ? names.current : "";
}

bool sameName(const char* a, const char* b) {
  // If either is null, the pointers themselves are compared: null equals null, but null and ""
  // differ.
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

bool hasName(const char* name) { return name && *name; }

std::string_view textOf(const AttrText& text) { return {text.c_str(), text.size()}; }

}  // namespace torva::classes
