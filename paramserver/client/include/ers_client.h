// A small client of the parameter server, for tests, tools and examples.
//
//   ers::Client server(10220, "crate1");          // UDP to 127.0.0.1:10220
//   server.define("crate.gain", "kScaled");        // status 0 = success
//   server.write("crate.gain", "1.5 V");
//   ers::Reply r = server.read("crate.gain");      // r.status, r.value
//   ers::Page all = server.readAll("crate.*");     // every match, page by page
//
// Every call returns the server's status (0, or the low 16 bits of an
// ERS_E_ code from ers.h, or ERS_ST_BUDGET), or kRpcFailed when no valid
// reply came (lastError() says why). One request is outstanding at a time;
// a request is sent again while its answer is slow (a signal is taken
// between two tries), and the server answers a copy from the reply it kept,
// so a read-clear register never loses a value to a duplicate
// (torva/rpc_client.h).
#pragma once

#include <rpc/rpc.h>

#include <chrono>
#include <string>
#include <vector>

#include "ers_protocol.h"

struct ersListArgs;

namespace ers {

constexpr int kRpcFailed = -1;
// The largest reply body the server sends; the default list budget.
constexpr int kDefaultBudget = ERS_REPLY_BODY_LIMIT;

// The RPC program number a server on that UDP port registers.
unsigned long programNumber(int port);

struct Reply {
  int status = kRpcFailed;
  std::string value;
};

struct Entry {
  std::string name;
  std::string value;  // empty for list(): names only
  int next = 0;       // start index of the following page
  int status = 0;     // readAll() only: 0, or the status of reading this register alone
};

struct Page {
  int status = kRpcFailed;
  std::vector<Entry> entries;
  bool complete = false;
};

class Client {
 public:
  Client(int port, std::string resource, std::string host = "127.0.0.1",
         std::chrono::milliseconds timeout = std::chrono::seconds(5));
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return rpc_ != nullptr; }
  const std::string& lastError() const { return error_; }

  bool ping();  // the null procedure
  int open();   // keeps the handle and sends it with every later request
  int close();
  int define(const std::string& name, const std::string& classSpec);
  int remove(const std::string& name);
  Reply read(const std::string& name);
  int write(const std::string& name, const std::string& value);
  int init(const std::string& name);
  Reply readAttr(const std::string& name);
  int writeAttr(const std::string& name, const std::string& text);

  int writeMany(const std::string& pattern, const std::string& value);
  int writeAttrMany(const std::string& pattern, const std::string& text);
  int initMany(const std::string& pattern);
  int removeMany(const std::string& pattern);

  // One page of the registers matching pattern from index start on. A
  // value or attribute text the server could not read comes as an empty
  // one, as the list entry has no room for a status (entries' status stays
  // 0): readAll() tells the two apart for values, readAttr() for a
  // register's attribute text.
  Page list(const std::string& pattern, int start = 0, int budget = kDefaultBudget);
  Page readMany(const std::string& pattern, int start = 0, int budget = kDefaultBudget);
  Page readAttrMany(const std::string& pattern, int start = 0, int budget = kDefaultBudget);
  // Every match: pages followed until one is complete. The status is the
  // first failing page's, and the entries gathered until then are kept.
  Page listAll(const std::string& pattern);
  // The same with values. A page carries a value whose read failed as an
  // empty one, so every empty value is read again alone: its entry then
  // holds that read's status (and, when it succeeded, its value). A read
  // that gets no answer ends the listing there, as a failed page does.
  Page readAll(const std::string& pattern);

  // Any procedure with hand-made arguments, for tests of the server's
  // defences; the RPC library's result.
  clnt_stat rawCall(unsigned procedure, xdrproc_t encodeArgs, void* args, xdrproc_t decodeResult, void* result);

 private:
  template <class Result>
  clnt_stat call(unsigned procedure, xdrproc_t encodeArgs, void* args, xdrproc_t decodeResult, Result& result);
  int statusCall(unsigned procedure, xdrproc_t encodeArgs, void* args);
  Reply valueCall(unsigned procedure, const std::string& name);
  int nameCall(unsigned procedure, const std::string& name);
  int valueArgsCall(unsigned procedure, const std::string& name, const std::string& value);
  Page pageCall(unsigned procedure, const std::string& pattern, int start, int budget);
  // One list procedure's reply as a Page: listOf finds the list in a Result,
  // entryOf turns one of its entries into an Entry.
  template <class Result, class ListOf, class EntryOf>
  Page listCall(unsigned procedure, ersListArgs& args, xdrproc_t decodeResult, ListOf listOf, EntryOf entryOf);
  Page allPages(unsigned procedure, const std::string& pattern);

  std::string resource_;
  char handle_[8] = {};
  CLIENT* rpc_ = nullptr;
  std::chrono::milliseconds timeout_;
  std::string error_;
};

}  // namespace ers
