#include "torva/library.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace torva {

namespace {

// The class folder: a folder of its own inside the one this library was
// loaded from (the build's lib/, an installation's <prefix>/lib), so a class
// name reaches no other library of the system's.
std::string findClassFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&findClassFolder), &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  const std::filesystem::path folder =
      std::filesystem::canonical(std::filesystem::path(info.dli_fname).parent_path(), ec);
  return ec ? std::string() : (folder / TORVA_CLASS_FOLDER).string();
}

// Found as the library loads, before a program changes its working
// directory: a folder the loader was given as a relative name would
// otherwise be looked for in the wrong place.
const std::string classFolder = findClassFolder();

}  // namespace

std::string libraryFileName(std::string_view name) { return "lib" + std::string(name) + ".so"; }

void* loadClassLibrary(std::string_view name, std::string& error) {
  if (name.find('/') != std::string_view::npos) {
    error = "\"" + std::string(name) + "\" is a path, not a library name";
    return nullptr;
  }
  if (classFolder.empty()) {
    error = "the folder of the system's register classes cannot be found";
    return nullptr;
  }
  // By its full path: the loader's search path (LD_LIBRARY_PATH, the system
  // folders) is never asked.
  return loadLibraryFile(classFolder + "/" + libraryFileName(name), error);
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
