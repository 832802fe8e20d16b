#include "classes.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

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

void* loadClassLibrary(const std::string& library) {
  if (cache.valid && cache.name == library) return cache.handle;
  std::string error;
  // The empty name and "alias" are the program itself, whose exports hold
  // the alias class.
  void* handle = library.empty() || library == "alias" ? ::dlopen(nullptr, RTLD_NOW)
                                                       : torva::loadLibrary(library, error);
  if (!handle) {
    cache.valid = false;
    if (library != "config")
      std::fprintf(stderr, "Error loading register class %s: %s\n", library.c_str(), error.c_str());
    return nullptr;
  }
  cache.valid = true;
  cache.name = library;
  cache.handle = handle;
  return handle;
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

}  // namespace

void ersSetConfigTable(const char* library) {
  configTable = library ? std::optional<std::string>(library) : std::nullopt;
}

ersClass* ersClassGet(const char* name) {
  for (int i = 0; i < rowsInUse; ++i)
    if (rows[i].name == name) return &rows[i];
  if (rowsInUse == ERS_MAX_CLASSES) {
    ersFail(ERS_E_CLASS);
    return nullptr;
  }
  try {
    std::string className = name;
    std::string library = className == "config" && configTable ? *configTable : className;
    ersClass row;
    row.library = loadClassLibrary(library);
    auto attrSize = row.library ? lookupEntry<ersAttrSizeEntry>(row.library, className, "AttrSize") : nullptr;
    if (!attrSize) {
      ersFail(ERS_E_CLASS);
      return nullptr;
    }
    row.attrSize = attrSize();
    if (row.attrSize < 0) {  // no record can have that size
      ersFail(ERS_E_CLASS);
      return nullptr;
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
