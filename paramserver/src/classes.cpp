#include "classes.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "database.h"
#include "errors.h"
#include "torva/library.h"

namespace {

std::array<ersClass, ERS_MAX_CLASSES> rows;
int rowsInUse = 0;  // rows are filled from the first and never freed while running
std::optional<std::string> configTable;

// The library last loaded, so the entries of one class load it once.
struct {
  bool valid = false;
  std::string name;
  void* handle = nullptr;
} cache;

// Bound in place of every entry but AttrSize that a library does not export.
int ersNoEntry(AttrRecord*, char*) { return -1; }
int ersNoEntry(AttrRecord*, const char*, int) { return -1; }
int ersNoEntry(AttrRecord*, AttrRecord*) { return -1; }

// Letters, digits and "_": a class name from a client or a configuration
// file can name no path, so no request makes the server load a library of
// its choosing.
bool isClassName(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The name as a message may show it: a client's bytes that are no text as "?".
std::string shownName(std::string_view name) {
  std::string shown(name);
  for (char& c : shown)
    if (c < 0x20 || c > 0x7E) c = '?';
  return shown;
}

// The operator's command line may name the configuration class's library
// by path; every other library is found by name in the class folder.
// Nothing when it cannot be loaded, with why in error.
void* openLibrary(const std::string& library, bool fromCommandLine, std::string& error) {
  if (cache.valid && cache.name == library) return cache.handle;
  const bool byPath = fromCommandLine && library.find('/') != std::string::npos;
  // The empty name and "alias" are the program itself, whose exports hold
  // the alias class.
  void* handle = library.empty() || library == "alias" ? ::dlopen(nullptr, RTLD_NOW)
                 : byPath                              ? torva::loadLibraryFile(library, error)
                                                       : torva::loadClassLibrary(library, error);
  if (!handle) {
    cache.valid = false;
    return nullptr;
  }
  cache.valid = true;
  cache.name = library;
  cache.handle = handle;
  return handle;
}

// A library that turned out to be no class is unloaded again, unless a
// class's row holds it (the program itself, which holds the alias class, or
// a class library that was also asked for under another class's name).
void dropLibrary(void* library) {
  cache.valid = false;
  if (std::none_of(rows.begin(), rows.begin() + rowsInUse, [&](const ersClass& row) { return row.library == library; }))
    torva::unloadLibrary(library);
}

template <class Entry>
Entry lookupEntry(void* library, const std::string& className, const char* operation) {
  return reinterpret_cast<Entry>(torva::librarySymbol(library, (className + operation).c_str()));
}

template <class Entry>
void bindEntry(Entry& slot, void* library, const std::string& className, const char* operation) {
  slot = lookupEntry<Entry>(library, className, operation);
  if (!slot) slot = ersNoEntry;
}

// A class that is not loaded: why, on standard error for the operator, and
// the client's status.
ersClass* notLoaded(const std::string& name, const std::string& reason) {
  std::fprintf(stderr, "Error loading register class %s: %s\n", name.c_str(), reason.c_str());
  ersFail(ERS_E_CLASS);
  return nullptr;
}

}  // namespace

void ersSetConfigTable(const char* library) {
  configTable = library ? std::optional<std::string>(library) : std::nullopt;
}

ersClass* ersClassGet(const char* name) {
  for (int i = 0; i < rowsInUse; ++i)
    if (rows[i].name == name) return &rows[i];
  // Checked before anything touches the file system.
  if (!isClassName(name)) return notLoaded(shownName(name), "not a class name (letters, digits and _ only)");
  if (rowsInUse == ERS_MAX_CLASSES) {
    ersFail(ERS_E_CLASS);
    return nullptr;
  }
  try {
    std::string className = name;
    const bool configTableGiven = className == "config" && configTable;
    std::string library = configTableGiven ? *configTable : className;
    ersClass row;
    std::string error;
    row.library = openLibrary(library, configTableGiven, error);
    if (!row.library) return notLoaded(library, error);
    auto attrSize = lookupEntry<ersAttrSizeEntry>(row.library, className, "AttrSize");
    row.attrSize = attrSize ? attrSize() : -1;
    if (row.attrSize < 0) {  // no AttrSize, or no record can have that size
      dropLibrary(row.library);
      return notLoaded(className, library + " is no such class (" + className + "AttrSize " +
                                      (attrSize ? "gives no record size" : "is missing") + ")");
    }
    bindEntry(row.Read, row.library, className, "Read");
    bindEntry(row.Write, row.library, className, "Write");
    bindEntry(row.Init, row.library, className, "Init");
    bindEntry(row.RdAttr, row.library, className, "RdAttr");
    bindEntry(row.WtAttr, row.library, className, "WtAttr");
    row.name = std::move(className);
    rows[rowsInUse] = std::move(row);
  } catch (const std::bad_alloc&) {
    ersOutOfMemory();
    return nullptr;
  }
  return &rows[rowsInUse++];
}

void ersClassReleaseAll() {
  cache.valid = false;
  for (int i = 0; i < rowsInUse; ++i) {
    void* library = rows[i].library;
    // Rows may share a handle (the program's own, for instance): close each once.
    for (int j = i; j < rowsInUse; ++j)
      if (rows[j].library == library) rows[j].library = nullptr;
    torva::unloadLibrary(library);
  }
}

void ersClassReset() {
  ersDbClear();
  for (auto& row : rows) row = ersClass();
  rowsInUse = 0;
}

namespace {

// How an entry point reports failure.
enum class Failure { negative, negativeOrMissingTarget, nonzero };

// Runs an entry point of the register at index. The register is not touched
// after the call: the class may have rebuilt the database, freeing it.
template <class Entry, class... Args>
int callAt(int index, Failure failure, Entry ersClass::*entry, Args... args) {
  ersRegister* reg = ersDbRegister(index);
  if (!reg) return -1;
  int result = ersClassCall(reg->cls->*entry, reg->data.get(), args...);
  bool failed = failure == Failure::nonzero ? result != 0 : result < 0;
  // An alias leaves "no register" for a missing target; Read passes it on.
  bool missingTarget = failure == Failure::negativeOrMissingTarget && errno == ERS_E_NOREGISTER;
  // The configuration class's own code: the file it was given cannot be read.
  bool configFile = errno == ERS_E_CONFIGFILE;
  if (failed && !missingTarget && !configFile) errno = ERS_E_CLASSCALL;
  return result;
}

}  // namespace

int ersRegRead(int index, char* buf) { return callAt(index, Failure::negativeOrMissingTarget, &ersClass::Read, buf); }
int ersRegRdAttr(int index, char* buf) { return callAt(index, Failure::negative, &ersClass::RdAttr, buf); }
int ersRegWrite(int index, const char* text, int len) { return callAt(index, Failure::nonzero, &ersClass::Write, text, len); }
int ersRegWtAttr(int index, const char* text, int len) { return callAt(index, Failure::nonzero, &ersClass::WtAttr, text, len); }
int ersRegInit(int index) { return callAt(index, Failure::nonzero, &ersClass::Init, static_cast<AttrRecord*>(nullptr)); }
