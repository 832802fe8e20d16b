// The register database: the live database that clients reach by name
// (sorted, unique names) and the next database the configuration class fills
// while the live one keeps serving.
//
// Class entry points run inside these operations and may call back into the
// database (a rebuild frees every live register), so callers never keep a
// register pointer across a class call: they keep indices or copies.
#pragma once

#include <memory>
#include <string>

#include "ers.h"

struct ersClass;

struct ersRegister {
  std::string name;
  ersClass* cls;                  // shared class row, not owned
  std::unique_ptr<char[]> data;  // the AttrRecord, or the alias target's name
};

// 0, or -1 with ERS_E_NAME: every byte 0x21..0x7E, at most ERS_MAX_TEXT bytes.
int ersCheckName(const char* name);
// Index of the register of that name, or where it would be inserted.
int ersDbPosition(const char* name);
// Index, or -1 with ERS_E_NOREGISTER.
int ersDbFind(const char* name);
// The stored name, or null with ERS_E_NOREGISTER.
const char* ersDbName(int index);
// 0 when 0 <= index < live count, else -1 with ERS_E_INDEX.
int ersCheckIndex(int index);
// First index in from..to (and below the live count) whose name matches, or
// -1 with ERS_E_NOREGISTER.
int ersDbMatch(const char* pattern, int from, int to);
// 0, or -1 with ERS_E_NOREGISTER. No class entry point is called.
int ersDbDelete(const char* name);
// Deletes every live register.
void ersDbFree();
// Deletes every live register and releases every class library.
void ersDbClear();

int ersDbCount();
// The live register at index, or null with ERS_E_NOREGISTER.
ersRegister* ersDbRegister(int index);

class ersPattern;
// As ersDbMatch, with a pattern compiled once for a whole scan.
int ersDbMatch(const ersPattern& pattern, int from, int to);
