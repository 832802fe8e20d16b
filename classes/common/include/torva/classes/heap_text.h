// Texts a class keeps on the heap behind a pointer field of its record (a
// file or table name). The parameter server frees only the record's block, so
// the record owns the text: storing a new one frees the old one, and Init at
// a rebuild moves it over from the previous database's record.
#pragma once

#include <string_view>

namespace torva::classes {

// Replaces the field's text with a copy of text; false (field unchanged)
// when there is no memory for it.
bool storeHeapText(char*& field, std::string_view text);

// Frees the field's own text and takes the previous record's, which is left
// null so nothing frees or uses it twice.
void takeOverHeapText(char*& field, char*& previous);

void freeHeapText(char*& field);

}  // namespace torva::classes
