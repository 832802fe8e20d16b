// Loading libraries by the original platform's names: a name holding "/" is a
// path, any other name X is the library "libX.so" found by the dynamic
// loader's rules (the programs' run path holds the build's library directory).
#pragma once

#include <string>
#include <string_view>

#include "torva/export.h"

namespace torva {

TORVA_EXPORT std::string libraryFileName(std::string_view name);
// Returns the handle, or null with the loader's text in error.
TORVA_EXPORT void* loadLibrary(std::string_view name, std::string& error);
TORVA_EXPORT void* librarySymbol(void* library, const char* symbol);
TORVA_EXPORT void unloadLibrary(void* library);

}  // namespace torva
