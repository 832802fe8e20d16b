// Binds a real VISA library's functions by name.
#include <dlfcn.h>

#include "backend.h"
#include "status_text.h"

namespace torva::visa {

namespace {

// F is deduced from the Backend member passed in, so the symbol takes that member's signature;
// dlsym itself checks no types.
template <typename F>
bool bind(void* library, const char* name, F& function, std::string& error) {
  function = reinterpret_cast<F>(::dlsym(library, name));
  if (!function) error = std::string("no ") + name + " in the library";
  return function != nullptr;
}

}  // namespace

// Unloads the library, after which every pointer in functions() is dead.
BoundLibrary::~BoundLibrary() { ::dlclose(handle_); }

std::unique_ptr<BoundLibrary> bindLibrary(const std::string& path, std::string& error) {
  // RTLD_NOW makes unresolved symbols fail here, not in the middle of a later call. RTLD_LOCAL
  // keeps the library's vi names, the same as our own entry points, out of the global symbol
  // scope.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    error = why ? why : "cannot load " + path;
    return nullptr;
  }
  Backend b{};
  // The chain stops at the first missing function, so error names that one.
  bool ok = bind(library, "viOpenDefaultRM", b.openDefaultRM, error) && bind(library, "viOpen", b.open, error) &&
            bind(library, "viStatusDesc", b.statusDesc, error) && bind(library, "viIn8", b.in8, error) &&
            bind(library, "viIn16", b.in16, error) && bind(library, "viIn32", b.in32, error) &&
            bind(library, "viOut8", b.out8, error) && bind(library, "viOut16", b.out16, error) &&
            bind(library, "viOut32", b.out32, error) && bind(library, "viMoveIn8", b.moveIn8, error) &&
            bind(library, "viMoveIn16", b.moveIn16, error) && bind(library, "viMoveIn32", b.moveIn32, error) &&
            bind(library, "viMoveOut8", b.moveOut8, error) &&
            bind(library, "viMoveOut16", b.moveOut16, error) &&
            bind(library, "viMoveOut32", b.moveOut32, error);
  // No BoundLibrary owns the handle yet, so it has to be closed by hand.
  if (!ok) {
    ::dlclose(library);
    return nullptr;
  }
  return std::make_unique<BoundLibrary>(library, b);
}

const Backend& unavailableBackend() {
  auto fail = [](auto...) -> VisaStatus { return kVisaErrorLibrary; };
  // The generic lambda captures nothing and so converts to each entry's function type. Entries
  // follow the order of Backend's members: the third is statusDesc, which still works because it
  // needs no library.
  static const Backend backend{
      fail, fail,
      [](VisaSession, VisaStatus status, char* description) -> VisaStatus {
        describeStatus(status, description);
        return kVisaSuccess;
      },
      fail, fail, fail, fail, fail, fail, fail, fail, fail, fail, fail, fail};
  return backend;
}

}  // namespace torva::visa
