/*
 * Binds a class's entry points by name from its shared library and wraps each call on a record in
 * std::string terms. The fake bus has to be loaded before any class library, which the
 * ClassLibrary constructor ensures. A Register then passes its raw record to the bound functions,
 * and its memory is parked rather than freed at the end. Loading problems are thrown as
 * exceptions, while the result codes of entry points go back to the caller.
 */
#include "plugin_harness.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <stdexcept>

#include "torva/library.h"
#include "torva/testing.h"

namespace torva::classes::testing {

// RTLD_GLOBAL lets libraries loaded later resolve their vxi calls here. If the initialiser throws,
// the static stays unset and the next call tries again.
FakeBus& fakeBus() {
  static FakeBus* bus = [] {
    void* library = dlopen(FAKE_VXI_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    if (!library) throw std::runtime_error(dlerror());
    auto get = reinterpret_cast<FakeBus* (*)()>(dlsym(library, "fakeVxiBus"));
    if (!get) throw std::runtime_error("no fakeVxiBus in " FAKE_VXI_LIBRARY);
    return get();
  }();
  return *bus;
}

template <class Entry>
static Entry bind(void* library, const std::string& name) {
  auto entry = reinterpret_cast<Entry>(librarySymbol(library, name.c_str()));
  if (!entry) throw std::runtime_error("missing entry point " + name);
  return entry;
}

// The handle is not kept: nothing here unloads the library, so the bound pointers stay valid.
ClassLibrary::ClassLibrary(const std::string& className, const std::string& libraryPath) {
  fakeBus();
  std::string error;
  void* library =
      libraryPath.empty() ? loadClassLibrary(className, error) : loadLibraryFile(libraryPath, error);
  if (!library) throw std::runtime_error(error);
  attrSize_ = bind<int (*)()>(library, className + "AttrSize")();
  wtAttr = bind<WtAttr>(library, className + "WtAttr");
  rdAttr = bind<RdAttr>(library, className + "RdAttr");
  init = bind<Init>(library, className + "Init");
  read = bind<RdAttr>(library, className + "Read");
  write = bind<WtAttr>(library, className + "Write");
}

const ClassLibrary& classLibrary(const std::string& className) {
  static std::map<std::string, std::unique_ptr<ClassLibrary>> loaded;
  auto& library = loaded[className];
  // A constructor that throws leaves the entry null, so a later call retries the load.
  if (!library) library = std::make_unique<ClassLibrary>(className);
  return *library;
}

// The dynamic loader shares one instance per file, so only a separate copy gets its own statics.
std::unique_ptr<ClassLibrary> freshClassLibrary(const std::string& className,
                                                const std::string& directory) {
  const std::string copy = directory + "/" + libraryFileName(className);
  std::filesystem::copy_file(torva::testing::classPath(className), copy,
                             std::filesystem::copy_options::overwrite_existing);
  return std::make_unique<ClassLibrary>(className, copy);
}

// Returns the stream to decimal after each hex value, so later output is unaffected.
std::ostream& operator<<(std::ostream& out, const BusCall& call) {
  return out << call.routine << "(slot " << call.slot << ", channel " << call.channel
             << ", offset 0x" << std::hex << call.offset << std::dec << ", width " << call.width
             << ", value 0x" << std::hex << call.value << std::dec << ")";
}

Register::Register(const ClassLibrary& library)
    : library_(library), record_(static_cast<std::size_t>(library.attrSize() > 0 ? library.attrSize() : 1), 0) {}

Register::Register(const ClassLibrary& library, const std::string& attributes)
    : Register(library) {
  // The result is dropped; a test that checks it builds the register without attributes and calls
  // wtAttr itself.
  wtAttr(attributes);
}

Register::~Register() {
  // Never deleted, so the records stay reachable at exit. A moved-from register has an empty
  // record and adds nothing.
  static auto* kept = new std::vector<std::vector<unsigned char>>();
  if (!record_.empty()) kept->push_back(std::move(record_));
}

int Register::wtAttr(const std::string& text) {
  return library_.wtAttr(record_.data(), text.data(), static_cast<int>(text.size()));
}

// Zero is a valid empty text; only a negative length means failure.
static std::optional<std::string> textOf(int length, const char* buffer) {
  if (length < 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::optional<std::string> Register::rdAttr() {
  // The filler makes a length beyond the text written show up as 0x7f characters.
  std::vector<char> buffer(1500, '\x7f');
  return textOf(library_.rdAttr(record_.data(), buffer.data()), buffer.data());
}

std::optional<std::string> Register::read() {
  std::vector<char> buffer(1500, '\x7f');
  return textOf(library_.read(record_.data(), buffer.data()), buffer.data());
}

int Register::write(const std::string& text) {
  return library_.write(record_.data(), text.data(), static_cast<int>(text.size()));
}

int Register::init(Register* previous) {
  return library_.init(record_.data(), previous ? previous->record_.data() : nullptr);
}

}  // namespace torva::classes::testing
