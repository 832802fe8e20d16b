#include "torva/library.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace torva {

namespace {

// The folder this library was loaded from: the programs' library folder,
// where the build and an installation put every plug-in too (the build's
// lib/, an installation's <prefix>/lib).
std::string ownDirectory() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&ownDirectory), &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  const std::filesystem::path folder =
      std::filesystem::canonical(std::filesystem::path(info.dli_fname).parent_path(), ec);
  return ec ? std::string() : folder.string();
}

// Found as the library loads, before a program changes its working
// directory: a folder the loader was given as a relative name would
// otherwise be looked for in the wrong place.
const std::string pluginFolder = ownDirectory();

}  // namespace

std::string libraryFileName(std::string_view name) { return "lib" + std::string(name) + ".so"; }

void* loadLibrary(std::string_view name, std::string& error) {
  if (name.find('/') != std::string_view::npos) {
    error = "\"" + std::string(name) + "\" is a path, not a library name";
    return nullptr;
  }
  if (pluginFolder.empty()) {
    error = "the folder of the system's libraries cannot be found";
    return nullptr;
  }
  // By its full path: the loader's search path (LD_LIBRARY_PATH, the system
  // folders) is never asked, so no name reaches a library of the system's.
  return loadLibraryFile(pluginFolder + "/" + libraryFileName(name), error);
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
