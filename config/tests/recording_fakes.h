// Recording stand-ins for what the configuration class reaches outside
// itself: ParamServer's database exports, vxi, kTableLoad's supTableInit
// and the message logger. The unit tests link them in place of the real
// ones; each test starts from a fresh world().
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace torva::config::testing {

struct FakeRegister {
  std::string name;
  std::string classSpec;
  std::vector<std::string> texts;  // every attribute text given, in order
};

struct Card {
  int model;
  int manufacturer;
  std::optional<int> serial;  // the serial-number register, when it reads
};

struct Logged {
  int source;
  int level;
  std::string text;
  bool operator==(const Logged&) const = default;
};

struct FakeWorld {
  // ParamServer: the pending database, what ersDbUpdate made live, and the
  // calls that are not register adds ("ersDbUpdate", "ersDbDefine config config").
  std::vector<FakeRegister> pending;
  std::vector<FakeRegister> live;
  std::vector<std::string> databaseCalls;
  // Classes whose library cannot be loaded: their registers are refused.
  std::set<std::string> missingClasses{"kOutside", "kWordArray", "generic"};
  // Classes whose WtAttr refuses every text.
  std::set<std::string> refusingClasses;
  // Runs inside ersDbUpdate, where the new registers' Init would run.
  std::function<void()> duringUpdate;
  // ersDbDefine refuses every register, as when the live database is full.
  bool liveDatabaseFull = false;
  // ersNbAdd runs out of memory.
  bool outOfMemory = false;

  // vxi: the crate by slot, and the writes made.
  std::map<int, Card> crate;
  std::vector<std::string> vxiWrites;
  // Writes the bus refuses, by their place in vxiWrites.
  std::set<std::size_t> refusedWrites;

  int supTableInitCalls = 0;
  std::vector<Logged> logged;

  const FakeRegister* find(const std::string& name, bool inLive = false) const;
  // Registers of the pending (or live) database whose names begin with prefix.
  std::vector<const FakeRegister*> withPrefix(const std::string& prefix, bool inLive = false) const;
};

FakeWorld& world();

}  // namespace torva::config::testing
