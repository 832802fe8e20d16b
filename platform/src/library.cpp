#include "torva/library.h"

#include <dlfcn.h>

namespace torva {

std::string libraryFileName(std::string_view name) {
  if (name.find('/') != std::string_view::npos) return std::string(name);
  return "lib" + std::string(name) + ".so";
}

void* loadLibrary(std::string_view name, std::string& error) {
  std::string file = libraryFileName(name);
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* text = ::dlerror();
    error = text ? text : "cannot load " + file;
  }
  return handle;
}

void* librarySymbol(void* library, const char* symbol) { return library ? ::dlsym(library, symbol) : nullptr; }

void unloadLibrary(void* library) {
  if (library) ::dlclose(library);
}

}  // namespace torva
