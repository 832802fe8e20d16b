#include "torva/library.h"

#include <dlfcn.h>

namespace torva {

std::string libraryFileName(std::string_view name) { return "lib" + std::string(name) + ".so"; }

void* loadLibrary(std::string_view name, std::string& error) {
  if (name.find('/') != std::string_view::npos) {
    error = "\"" + std::string(name) + "\" is a path, not a library name";
    return nullptr;
  }
  return loadLibraryFile(libraryFileName(name), error);
}

// A path without "/" (libX.so) is searched for by the loader's rules, as
// dlopen does.
void* loadLibraryFile(const std::string& path, std::string& error) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* text = ::dlerror();
    error = text ? text : "cannot load " + path;
  }
  return handle;
}

void* librarySymbol(void* library, const char* symbol) { return library ? ::dlsym(library, symbol) : nullptr; }

void unloadLibrary(void* library) {
  if (library) ::dlclose(library);
}

}  // namespace torva
