/*
 * Turns each method call into one RPC to the parameter server and its decoded reply into plain C++
 * values. Requests are filled with the stored handle and resource, then pass through a few shared
 * helpers down to rawCall(), the one place that talks to the RPC library. Replies are decoded into
 * zeroed C structs, copied into Reply or Page, and what the decoder allocated for values and lists
 * is then freed. The listing calls are built on single pages, which allPages() follows by start
 * index. A client without a connection can still be called: its requests fail at once.
 */
#include "ers_client.h"

#include <unistd.h>

#include <cstring>
#include <utility>

#include "ers_xdr.h"
#include "torva/rpc_client.h"

namespace ers {

namespace {

// A request's strings point into the caller's std::strings; the encoder
// only reads them.
char* wire(const std::string& text) { return const_cast<char*>(text.c_str()); }

// The length travels with the bytes, so a value may contain NULs, whereas a name or pattern sent
// through wire() ends at its first NUL.
ersBytes bytes(const std::string& text) { return {static_cast<u_int>(text.size()), wire(text)}; }

// An empty value can be decoded as a null pointer with length 0, and a std::string must not be
// built from null.
std::string fromBytes(const ersBytes& value) { return std::string(value.ersBytes_val ? value.ersBytes_val : "", value.ersBytes_len); }

// The handle and resource that every request but ERS_OPEN starts with.
template <class Args>
Args request(const char (&handle)[8], const std::string& resource) {
  // The handle is all zeros until open() has succeeded. The resource is borrowed, so the string
  // passed in must outlive the request.
  Args args{};
  std::memcpy(args.handle, handle, sizeof handle);
  args.resource = wire(resource);
  return args;
}

}  // namespace

// Port 10220 gives the base plus 220. Ports a multiple of 1000 apart share a number.
unsigned long programNumber(int port) { return ERS_PROGRAM_BASE + static_cast<unsigned long>(port % 1000); }

Client::Client(int port, std::string resource, std::string host, std::chrono::milliseconds timeout)
    : resource_(std::move(resource)), timeout_(timeout) {
  // Done in the body and not in the initialiser list because error_ is declared after rpc_: it
  // must be constructed before the call can write a reason into it.
  rpc_ = torva::rpc::udpClient(host, port, programNumber(port), ERS_VERSION, timeout, error_);
}

Client::~Client() {
  // Only the local RPC handle is released; no ERS_CLOSE is sent, so a caller who wants one calls
  // close() first.
  if (rpc_) clnt_destroy(rpc_);
}

clnt_stat Client::rawCall(unsigned procedure, xdrproc_t encodeArgs, void* args, xdrproc_t decodeResult,
                          void* result) {
  // error_ still holds what the constructor's attempt left there.
  if (!rpc_) return RPC_FAILED;
  clnt_stat status = torva::rpc::call(rpc_, procedure, encodeArgs, args, decodeResult, result, timeout_);
  // A success does not clear the text, so lastError() is meaningful only after a call that failed.
  if (status != RPC_SUCCESS) error_ = "ParamServer: " + torva::rpc::failureText(rpc_, status);
  return status;
}

template <class Result>
clnt_stat Client::call(unsigned procedure, xdrproc_t encodeArgs, void* args, xdrproc_t decodeResult, Result& result) {
  // The XDR decoders allocate memory where a pointer is null and write through it where it is not,
  // so leftover stack bytes would be taken for buffers. Result must therefore be a plain C struct.
  std::memset(&result, 0, sizeof result);
  return rawCall(procedure, encodeArgs, args, decodeResult, &result);
}

bool Client::ping() {
  return rawCall(ERS_NULL, ersXdr(xdr_void), nullptr, ersXdr(xdr_void),
                 nullptr) == RPC_SUCCESS;
}

int Client::statusCall(unsigned procedure, xdrproc_t encodeArgs, void* args) {
  ersStatus status;
  if (call(procedure, encodeArgs, args, ersXdr(xdr_ersStatus), status) != RPC_SUCCESS)
    return kRpcFailed;
  return status;
}

int Client::open() {
  ersOpenArgs args{wire(resource_)};
  ersOpenResult result;
  if (call(ERS_OPEN, ersXdr(xdr_ersOpenArgs), &args,
           ersXdr(xdr_ersOpenResult), result) != RPC_SUCCESS)
    return kRpcFailed;
  // The reply is a union whose handle is valid only with this status. After a refused open the
  // earlier handle stays in use.
  if (result.status == ERS_ST_OK) std::memcpy(handle_, result.ersOpenResult_u.handle, sizeof handle_);
  return result.status;
}

int Client::close() {
  // handle_ is not cleared afterwards, so later requests go on sending it.
  auto args = request<ersCloseArgs>(handle_, resource_);
  return statusCall(ERS_CLOSE, ersXdr(xdr_ersCloseArgs), &args);
}

int Client::define(const std::string& name, const std::string& classSpec) {
  auto args = request<ersDefineArgs>(handle_, resource_);
  args.name = wire(name);
  args.classSpec = wire(classSpec);
  return statusCall(ERS_DEFINE, ersXdr(xdr_ersDefineArgs), &args);
}

int Client::nameCall(unsigned procedure, const std::string& name) {
  auto args = request<ersNameArgs>(handle_, resource_);
  args.name = wire(name);
  return statusCall(procedure, ersXdr(xdr_ersNameArgs), &args);
}

int Client::valueArgsCall(unsigned procedure, const std::string& name, const std::string& value) {
  auto args = request<ersValueArgs>(handle_, resource_);
  args.name = wire(name);
  args.value = bytes(value);
  return statusCall(procedure, ersXdr(xdr_ersValueArgs), &args);
}

Reply Client::valueCall(unsigned procedure, const std::string& name) {
  auto args = request<ersNameArgs>(handle_, resource_);
  args.name = wire(name);
  ersValueResult result;
  Reply reply;
  if (call(procedure, ersXdr(xdr_ersNameArgs), &args,
           ersXdr(xdr_ersValueResult), result) != RPC_SUCCESS)
    return reply;
  // Until here the reply holds kRpcFailed, which lets a caller tell a missing answer from a status
  // the server sent.
  reply.status = result.status;
  if (result.status == ERS_ST_OK) reply.value = fromBytes(result.ersValueResult_u.value);
  // Releases what the decoder allocated, whatever the status. The value has to be copied out
  // before this.
  xdr_free(ersXdr(xdr_ersValueResult), reinterpret_cast<char*>(&result));
  return reply;
}

int Client::remove(const std::string& name) { return nameCall(ERS_DELETE, name); }
Reply Client::read(const std::string& name) { return valueCall(ERS_READ, name); }
int Client::write(const std::string& name, const std::string& value) { return valueArgsCall(ERS_WRITE, name, value); }
int Client::init(const std::string& name) { return nameCall(ERS_INIT, name); }
Reply Client::readAttr(const std::string& name) { return valueCall(ERS_RD_ATTR, name); }
int Client::writeAttr(const std::string& name, const std::string& text) { return valueArgsCall(ERS_WT_ATTR, name, text); }
int Client::writeMany(const std::string& pattern, const std::string& value) {
  return valueArgsCall(ERS_WRITE_MANY, pattern, value);
}
int Client::writeAttrMany(const std::string& pattern, const std::string& text) {
  return valueArgsCall(ERS_WT_ATTR_MANY, pattern, text);
}
int Client::initMany(const std::string& pattern) { return nameCall(ERS_INIT_MANY, pattern); }
int Client::removeMany(const std::string& pattern) { return nameCall(ERS_DELETE_MANY, pattern); }

// Name lists and value lists arrive as different C types with the same shape. The two callables
// hide the difference, so the walk, the copying and the freeing exist once.
template <class Result, class ListOf, class EntryOf>
Page Client::listCall(unsigned procedure, ersListArgs& args, xdrproc_t decodeResult, ListOf listOf,
                      EntryOf entryOf) {
  Page page;
  Result result;
  if (call(procedure, ersXdr(xdr_ersListArgs), &args, decodeResult, result) != RPC_SUCCESS) return page;
  page.status = result.status;
  if (result.status == ERS_ST_OK) {
    // The list is a member of the reply's union and may be looked at only after the status check.
    const auto& list = listOf(result);
    page.complete = list.complete;
    for (auto* e = list.first; e; e = e->following) page.entries.push_back(entryOf(*e));
  }
  xdr_free(decodeResult, reinterpret_cast<char*>(&result));
  return page;
}

Page Client::pageCall(unsigned procedure, const std::string& pattern, int start, int budget) {
  auto args = request<ersListArgs>(handle_, resource_);
  args.pattern = wire(pattern);
  args.start = start;
  args.budget = budget;
  // ERS_LIST alone is decoded as names without values; the other procedures passed here share the
  // value list type.
  if (procedure == ERS_LIST)
    return listCall<ersNameListResult>(
        procedure, args, ersXdr(xdr_ersNameListResult),
        [](const ersNameListResult& r) -> const ersNameList& { return r.ersNameListResult_u.list; },
        [](const ersNameEntry& e) { return Entry{e.name, {}, e.next}; });
  return listCall<ersValueListResult>(
      procedure, args, ersXdr(xdr_ersValueListResult),
      [](const ersValueListResult& r) -> const ersValueList& { return r.ersValueListResult_u.list; },
      [](const ersValueEntry& e) { return Entry{e.name, fromBytes(e.value), e.next}; });
}

Page Client::list(const std::string& pattern, int start, int budget) { return pageCall(ERS_LIST, pattern, start, budget); }
Page Client::readMany(const std::string& pattern, int start, int budget) {
  return pageCall(ERS_READ_MANY, pattern, start, budget);
}
Page Client::readAttrMany(const std::string& pattern, int start, int budget) {
  return pageCall(ERS_RD_ATTR_MANY, pattern, start, budget);
}

// Each page starts at the next index of the last entry gathered: if the first page ends with next
// = 40, the second is asked for with start = 40. On a failure the entries of earlier pages are
// kept beside the failing status.
Page Client::allPages(unsigned procedure, const std::string& pattern) {
  Page all;
  int start = 0;
  while (true) {
    Page page = pageCall(procedure, pattern, start, kDefaultBudget);
    all.status = page.status;
    all.complete = page.complete;
    if (page.status != ERS_ST_OK) {
      // The server answers "bad start" for an empty database: nothing to list.
      if (page.status == ERS_ST_INDEX && start == 0) {
        // Only the first page gets this treatment. The same status at a later start, for instance
        // after registers were removed between two pages, is returned as it is.
        all.status = ERS_ST_OK;
        all.complete = true;
      }
      return all;
    }
    // With start = 40, a last entry whose next is 75 moves on, while one whose next is still 40,
    // or a page without entries, does not. As start has to rise each time, the loop cannot circle.
    const bool movesOn = !page.entries.empty() && page.entries.back().next > start;
    for (auto& e : page.entries) all.entries.push_back(std::move(e));
    // Tested before movesOn, so a last page that is empty but marked complete ends the listing
    // normally.
    if (page.complete) return all;
    if (!movesOn) {
      // Asking again from the same place would bring the same page for ever.
      all.status = kRpcFailed;
      error_ = "the server's list stops short at entry " + std::to_string(start) + " without saying it is complete";
      return all;
    }
    // movesOn guarantees that this page had entries, so back() is valid.
    start = all.entries.back().next;
  }
}

Page Client::listAll(const std::string& pattern) { return allPages(ERS_LIST, pattern); }
// Costs one extra request for each empty value, including those that really are empty. Entries
// gathered before a failed page are checked too, and the page's status stays unless one of these
// reads goes unanswered.
Page Client::readAll(const std::string& pattern) {
  Page all = allPages(ERS_READ_MANY, pattern);
  for (auto e = all.entries.begin(); e != all.entries.end(); ++e) {
    if (!e->value.empty()) continue;
    Reply alone = read(e->name);
    if (alone.status == kRpcFailed) {
      // Drops this entry and all behind it, even those that already have values, so that what
      // remains has been checked without a gap. The iterator is invalid from here on, hence the
      // break.
      all.entries.erase(e, all.entries.end());
      all.status = kRpcFailed;
      break;
    }
    // A status sent by the server, such as that of a register deleted since the page was made,
    // stays with its entry and does not end the loop.
    e->status = alone.status;
    e->value = std::move(alone.value);
  }
  return all;
}

}  // namespace ers
