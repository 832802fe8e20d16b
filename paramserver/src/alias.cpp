// The built-in class "alias": a register whose record is another register's
// name and which forwards every operation to that register, looked up at
// each call so an alias follows a target that is deleted and defined again.
#include "classes.h"
#include "database.h"
#include "errors.h"

ERS_DECLARE_CLASS(alias);

namespace {

// An alias may name another alias; a chain that leads back to itself stops
// here instead of exhausting the stack.
constexpr int kMaxAliasDepth = 32;
int aliasDepth = 0;

template <class Entry, class... Args>
int forward(AttrRecord* rec, Entry ersClass::*entry, Args... args) {
  if (aliasDepth >= kMaxAliasDepth) return ersFail(ERS_E_CLASSCALL);
  ersRegister* target = ersDbRegister(ersDbFind(static_cast<const char*>(rec)));
  if (!target) return ersFail(ERS_E_NOREGISTER);
  ++aliasDepth;
  int result = (target->cls->*entry)(target->data.get(), args...);
  --aliasDepth;
  return result;
}

}  // namespace

int aliasAttrSize(void) { return 0; }
int aliasRead(AttrRecord* rec, char* buf) { return forward(rec, &ersClass::Read, buf); }
int aliasWrite(AttrRecord* rec, const char* text, int len) { return forward(rec, &ersClass::Write, text, len); }
int aliasRdAttr(AttrRecord* rec, char* buf) { return forward(rec, &ersClass::RdAttr, buf); }
int aliasWtAttr(AttrRecord* rec, const char* text, int len) { return forward(rec, &ersClass::WtAttr, text, len); }

int aliasInit(AttrRecord* rec, AttrRecord* prev) {
  // An alias is not re-initialised from an old record.
  if (prev) return -1;
  return forward(rec, &ersClass::Init, static_cast<AttrRecord*>(nullptr));
}

bool ersClassIsAlias(const ersClass* cls) { return cls && cls->Init == aliasInit; }
