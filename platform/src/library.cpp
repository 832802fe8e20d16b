#include "torva/library.h"

#include <dlfcn.h>

namespace torva {

namespace {

// The directory this library was loaded from: the programs' library
// directory, where every library loaded by name lies too.
std::string ownDirectory() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&ownDirectory), &info) == 0 || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string libraryFileName(std::string_view name) { return "lib" + std::string(name) + ".so"; }

void* loadLibrary(std::string_view name, std::string& error) {
  if (name.find('/') != std::string_view::npos) {
    error = "\"" + std::string(name) + "\" is a path, not a library name";
    return nullptr;
  }
  const std::string file = libraryFileName(name);
  void* handle = loadLibraryFile(file, error);
  // The loader searches the run path of the object that calls dlopen; where
  // dlopen is wrapped (as the sanitizers wrap it) that object is the
  // wrapper's, so the library directory is then tried by hand.
  if (!handle) {
    const std::string directory = ownDirectory();
    std::string ignored;
    if (!directory.empty()) handle = loadLibraryFile(directory + "/" + file, ignored);
  }
  return handle;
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
