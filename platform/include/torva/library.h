// Loading libraries by the original platform's names: a register class X is
// the library "libX.so" in the system's class folder, which holds register
// classes and nothing else (the platform's other libraries lie one folder
// up), opened there by its full path and never looked for on the loader's
// search path, so no name a program passes on can reach another library.
// Loading a file by its path is a separate call, for what an operator or a
// test names.
#pragma once

#include <string>
#include <string_view>

#include "torva/export.h"

namespace torva {

// "libX.so" for the name X.
TORVA_EXPORT std::string libraryFileName(std::string_view name);
// Returns the handle of class X's library, or null with the loader's text in
// error (a name that names no library in the class folder loads nothing). A
// name that holds "/" is refused without touching the file system.
TORVA_EXPORT void* loadClassLibrary(std::string_view name, std::string& error);
// The library file at path, as given (one without "/" is searched for as
// the loader searches for names).
TORVA_EXPORT void* loadLibraryFile(const std::string& path, std::string& error);
TORVA_EXPORT void* librarySymbol(void* library, const char* symbol);
TORVA_EXPORT void unloadLibrary(void* library);

}  // namespace torva
