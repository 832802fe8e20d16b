// The two file names at the head of every program-loading register's record:
// the -i name that Init loads and the name last written or initialised (what
// Read shows). Both are heap texts the record owns; a rebuild of the
// database moves the current one over to the new record.
#pragma once

#include <string>
#include <string_view>

#include "torva/classes/options.h"

namespace torva::classes {

struct FileNames {
  char* initial;
  char* current;
};

// Frees both names (a record's, before its block is freed).
void freeNames(FileNames& names);

// -i: the value up to the next blank becomes the initial name.
Step readInitialName(OptionValue& value, FileNames& names);

// A name as RdAttr shows it: "(NULL)" when there is none.
const char* shownName(const char* name);

// Read's value: the current name, empty when there is none.
std::string currentName(const FileNames& names);

// Both absent, or the same text.
bool sameName(const char* a, const char* b);

// Present and not empty.
bool hasName(const char* name);

// The whole Write text, as the name to load.
std::string_view textOf(const AttrText& text);

}  // namespace torva::classes
