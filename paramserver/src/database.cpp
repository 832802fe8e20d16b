#include "database.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "classes.h"
#include "errors.h"
#include "match.h"

extern "C" {
TORVA_EXPORT const char* ersConfig = nullptr;
TORVA_EXPORT const char* HdwreResource = nullptr;
}

namespace {

using Table = std::vector<std::unique_ptr<ersRegister>>;
// The databases live until the process ends, never destroyed at exit: the
// texts classes hang off the records would be lost with them, as no class is
// told of its records going.
Table& live = *new Table;  // sorted by name except between ersDbUpdate and ersDbSort
Table& next = *new Table;  // in the order of ersNbAdd

bool nameLess(const std::unique_ptr<ersRegister>& reg, std::string_view name) { return reg->name < name; }

// A class spec is a class name, or "alias:" and the target register's name.
struct ClassSpec {
  std::string_view className;
  std::string_view target;
  bool alias;
};

ClassSpec parseClassSpec(const char* spec) {
  std::string_view text(spec);
  constexpr std::string_view prefix = "alias:";
  if (text.starts_with(prefix)) return {"alias", text.substr(prefix.size()), true};
  return {text, {}, false};
}

// A new register with a zero-filled record (or the alias target's name);
// null with ERS_E_NOMEM, and the logger told, when memory runs out.
std::unique_ptr<ersRegister> makeRegister(const char* name, ersClass* cls, const ClassSpec& spec) {
  try {
    auto reg = std::make_unique<ersRegister>();
    reg->name = name;
    reg->cls = cls;
    std::size_t size = spec.alias ? spec.target.size() + 1 : static_cast<std::size_t>(cls->attrSize);
    reg->data.reset(new char[std::max<std::size_t>(size, 1)]());
    if (spec.alias) std::memcpy(reg->data.get(), spec.target.data(), spec.target.size());
    return reg;
  } catch (const std::bad_alloc&) {
    ersOutOfMemory();
    return nullptr;
  }
}

// The checks and the record that ersNbAdd and ersDbDefine share.
std::unique_ptr<ersRegister> newRegister(const char* name, const char* classSpec, const Table& table,
                                         int* position) {
  if (ersCheckName(name) != 0) return nullptr;
  if (!classSpec) {
    ersFail(ERS_E_CLASS);
    return nullptr;
  }
  ClassSpec spec = parseClassSpec(classSpec);
  ersClass* cls = ersClassGet(std::string(spec.className).c_str());
  if (!cls) return nullptr;
  if (position) {
    *position = ersDbPosition(name);
    if (*position < ersDbCount() && live[*position]->name == name) {
      ersFail(ERS_E_DUPLICATE);
      return nullptr;
    }
  }
  if (table.size() >= ERS_MAX_REGISTERS) {
    ersFail(ERS_E_NOMEM);
    return nullptr;
  }
  return makeRegister(name, cls, spec);
}

}  // namespace

int ersCheckName(const char* name) {
  if (!name) return ersFail(ERS_E_NAME);
  std::size_t length = 0;
  for (const char* p = name; *p; ++p, ++length) {
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x21 || c > 0x7E || length >= ERS_MAX_TEXT) return ersFail(ERS_E_NAME);
  }
  return 0;
}

int ersDbCount() { return static_cast<int>(live.size()); }

int ersDbPosition(const char* name) {
  return static_cast<int>(std::lower_bound(live.begin(), live.end(), std::string_view(name), nameLess) - live.begin());
}

int ersDbFind(const char* name) {
  if (!name) return ersFail(ERS_E_NOREGISTER);
  int pos = ersDbPosition(name);
  if (pos < ersDbCount() && live[pos]->name == name) return pos;
  return ersFail(ERS_E_NOREGISTER);
}

ersRegister* ersDbRegister(int index) {
  if (index < 0 || index >= ersDbCount()) {
    ersFail(ERS_E_NOREGISTER);
    return nullptr;
  }
  return live[index].get();
}

const char* ersDbName(int index) {
  ersRegister* reg = ersDbRegister(index);
  return reg ? reg->name.c_str() : nullptr;
}

int ersCheckIndex(int index) { return index >= 0 && index < ersDbCount() ? 0 : ersFail(ERS_E_INDEX); }

int ersDbMatch(const ersPattern& pattern, int from, int to) {
  to = std::min(to, ersDbCount() - 1);
  for (int i = std::max(from, 0); i <= to; ++i)
    if (pattern.matches(live[i]->name)) return i;
  return ersFail(ERS_E_NOREGISTER);
}

int ersDbMatch(const char* pattern, int from, int to) {
  if (!pattern) return ersFail(ERS_E_NOREGISTER);
  return ersDbMatch(ersPattern(pattern), from, to);
}

int ersDbDelete(const char* name) {
  int pos = ersDbFind(name);
  if (pos < 0) return -1;
  live.erase(live.begin() + pos);
  return 0;
}

void ersDbFree() { live.clear(); }

void ersDbClear() {
  ersDbFree();
  ersClassReleaseAll();
}

TORVA_API int ersNbAdd(const char* name, const char* classSpec) {
  auto reg = newRegister(name, classSpec, next, nullptr);
  if (!reg) return -1;
  try {
    next.push_back(std::move(reg));
  } catch (const std::bad_alloc&) {
    return ersOutOfMemory();
  }
  return static_cast<int>(next.size() - 1);
}

TORVA_API int ersRegNewAttr(int index, const char* text, int len) {
  if (index < 0 || index >= static_cast<int>(next.size())) return ersFail(ERS_E_NOREGISTER);
  const ersRegister& reg = *next[index];
  return ersClassCall(reg.cls->WtAttr, reg.data.get(), text, len) != 0 ? ersFail(ERS_E_CLASSCALL) : 0;
}

TORVA_API int ersDbDefine(const char* name, const char* classSpec) {
  int pos = 0;
  auto reg = newRegister(name, classSpec, live, &pos);
  if (!reg) return -1;
  try {
    live.insert(live.begin() + pos, std::move(reg));
  } catch (const std::bad_alloc&) {
    return ersOutOfMemory();
  }
  return 0;
}

TORVA_API int ersDbUpdate(void) {
  // Each new register is initialised while the old database still serves
  // lookups; it inherits the old record only when the old register of its
  // name has the same class, since another class's record has another layout.
  // An alias holds nothing of its own and its target is a register of the new
  // database with an Init of its own: initialising through the alias here
  // would reach the old database's target and undo what clients wrote there.
  for (std::size_t i = 0; i < next.size(); ++i) {
    ersRegister* reg = next[i].get();
    if (ersClassIsAlias(reg->cls)) continue;
    AttrRecord* prev = nullptr;
    int old = ersDbFind(reg->name.c_str());
    if (old >= 0 && live[old]->cls == reg->cls) prev = live[old]->data.get();
    if (ersClassCall(reg->cls->Init, reg->data.get(), prev) != 0) errno = ERS_E_CLASSCALL;
  }
  ersDbFree();
  live = std::move(next);
  next = Table();
  return ersDbCount();
}

TORVA_API int ersDbSort(void) {
  std::stable_sort(live.begin(), live.end(), [](const auto& a, const auto& b) { return a->name < b->name; });
  auto sameName = [](const auto& a, const auto& b) { return a->name == b->name; };
  auto end = std::unique(live.begin(), live.end(), sameName);
  if (end == live.end()) return 0;
  live.erase(end, live.end());
  return ersFail(ERS_E_DUPLICATE);
}
