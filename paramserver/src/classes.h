// The class table: one row per register class, its library loaded by the
// class's name the first time a register of the class is defined, and the
// calls of a live register's entry points by database index.
#pragma once

#include <cerrno>
#include <string>

#include "ers.h"

struct ersClass {
  std::string name;  // empty: the row is free
  int attrSize = 0;
  ersReadEntry Read = nullptr;
  ersWriteEntry Write = nullptr;
  ersRdAttrEntry RdAttr = nullptr;
  ersWtAttrEntry WtAttr = nullptr;
  ersInitEntry Init = nullptr;
  void* library = nullptr;
};

// The library that implements class "config" in place of "config" itself
// (the fourth command-line argument), or null.
void ersSetConfigTable(const char* library);

// The row of the class, binding it first when needed; null with errno set
// (ERS_E_CLASS, or ERS_E_NOMEM).
ersClass* ersClassGet(const char* name);
// Releases every row's library and clears the table; the database must be
// empty.
void ersClassReleaseAll();
// Empties the database and the class table.
void ersClassReset();
// Whether the row is the built-in alias class, which forwards to its target.
bool ersClassIsAlias(const ersClass* cls);

// Calls a class entry point with errno cleared first, so a code left by an
// earlier operation never labels this call's failure.
template <class Entry, class... Args>
int ersClassCall(Entry entry, Args... args) {
  errno = 0;
  return entry(args...);
}

// Entry-point calls on the live register at index; -1 with ERS_E_NOREGISTER
// for an index outside the database, else the entry's result, with
// ERS_E_CLASSCALL when it failed (Read keeps ERS_E_NOREGISTER when the class
// left it: an alias whose target is missing; every call keeps
// ERS_E_CONFIGFILE, the configuration class's unreadable file).
int ersRegRead(int index, char* buf);
int ersRegWrite(int index, const char* text, int len);
int ersRegInit(int index);
int ersRegRdAttr(int index, char* buf);
int ersRegWtAttr(int index, const char* text, int len);
