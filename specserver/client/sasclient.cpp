/*
 * Carries out the spectrum server's requests over Sun RPC on UDP and copies the replies into plain
 * C++ types. A Client method fills an argument structure, in most cases with the stored capability
 * and a spectrum name, and passes it to invoke, directly or through statusOf. It returns the
 * server's status, or kRpcFailed with the reason in error_. A successful authorise stores the
 * capability that later requests send, so it comes before the calls that need a claim. Claim ties
 * authorise and unauthorise to a scope.
 */
#include "sasclient.h"

#include <rpc/rpc.h>
#include <unistd.h>

#include <cstring>

#include "sas_port.h"
#include "sas_protocol_xdr.h"
#include "torva/rpc_client.h"

namespace sas {

namespace {

// Missing axes are sent as 0 and those past the eighth are dropped. The size is taken from the
// type because the array parameter is really a pointer, and sizeof to would give the pointer's
// size.
void copyAxes(sasAxisVector to, const std::vector<uint32_t>& from) {
  std::memset(to, 0, sizeof(sasAxisVector));
  for (std::size_t k = 0; k < from.size() && k < 8; ++k) to[k] = from[k];
}

void copyAxes(sasAxisVector to, const Axes& from) { std::memcpy(to, from.data(), sizeof(sasAxisVector)); }

uint32_t elementSize(uint32_t type) {
  // Drops flags such as kHostOrder: kU32 with it is 0x104, which becomes 4 again and means four
  // bytes.
  type &= 0xFF;
  return type <= kS8 ? 1 : type <= kS16 ? 2 : 4;
}

// Sends one request and waits for its reply; the reply is freed by the
// caller. The call's outcome goes to outcome when one is given.
template <class Args, class Reply>
int invoke(CLIENT* rpc, std::chrono::milliseconds timeout, std::string& error, u_long procedure, Args* args,
           Reply* reply, xdrproc_t encode, xdrproc_t decode, clnt_stat* outcome = nullptr) {
  // Leaves reply and outcome untouched, so callers must not read the reply after a failure.
  if (!rpc) return kRpcFailed;
  // XDR decoding allocates memory for a pointer that is null and writes through one that is not,
  // so the reply has to start as zeros.
  std::memset(reply, 0, sizeof *reply);
  clnt_stat rc = torva::rpc::call(rpc, procedure, encode, args, decode, reply, timeout);
  if (outcome) *outcome = rc;
  if (rc != RPC_SUCCESS) {
    error = torva::rpc::failureText(rpc, rc);
    return kRpcFailed;
  }
  return 0;
}

template <class Reply>
void release(xdrproc_t decode, Reply* reply) {
  // Runs the decoding routine in its freeing mode, so it must be the routine that filled the
  // reply. Only the memory the reply points to is freed, not the reply itself, which lives on the
  // caller's stack.
  xdr_free(decode, reinterpret_cast<char*>(reply));
}

// Arguments that begin with the capability, and with the spectrum's name.
template <class Args>
Args withCapability(const Capability& capability) {
  // The braces zero the fields that a caller does not set.
  Args args{};
  std::memcpy(args.capability, capability.data(), capability.size());
  return args;
}

template <class Args>
Args named(const Capability& capability, const std::string& name) {
  Args args = withCapability<Args>(capability);
  // Points into the caller's string without copying, so name must live until the request is done.
  // The cast is needed because the generated structures use char*; encoding only reads the text.
  args.name = const_cast<char*>(name.c_str());
  return args;
}

// A request whose reply is its status alone.
template <class Args>
int statusOf(CLIENT* rpc, std::chrono::milliseconds timeout, std::string& error, u_long procedure, Args& args,
             xdrproc_t encode) {
  // A bare status owns no memory, so there is nothing to release here.
  sasStatus reply;
  if (invoke(rpc, timeout, error, procedure, &args, &reply, encode, sasXdr(xdr_sasStatus))) return kRpcFailed;
  return reply;
}

}  // namespace

int programPort(int instance) { return sasInstancePort(instance); }

Client::Client(int port, std::string host, std::chrono::milliseconds timeout) : timeout_(timeout) {
  // A failure does not throw: rpc_ stays null, connected() is false and every request returns
  // kRpcFailed.
  rpc_ = torva::rpc::udpClient(host, port, SAS_PROGRAM, SAS_VERSION, timeout, error_);
}

Client::~Client() {
  if (rpc_) {
    // clnt_destroy does not free the credentials, and they are reached through rpc_, so they go
    // first.
    if (rpc_->cl_auth) auth_destroy(rpc_->cl_auth);
    clnt_destroy(rpc_);
  }
}

void Client::useUnixCredentials(const std::string& machine) {
  if (!rpc_) return;
  // The handle holds one set of credentials, so the old set is freed before it is replaced. The
  // new one carries no supplementary groups.
  if (rpc_->cl_auth) auth_destroy(rpc_->cl_auth);
  rpc_->cl_auth = authunix_create(const_cast<char*>(machine.c_str()), static_cast<int>(::getuid()),
                                  static_cast<int>(::getgid()), 0, nullptr);
}

bool Client::ping() {
  // Serves as both argument and reply, since invoke needs an object to clear even when nothing is
  // sent or received.
  char nothing = 0;
  return invoke(rpc_, timeout_, error_, SAS_NULL, &nothing, &nothing, sasXdr(xdr_void), sasXdr(xdr_void)) == 0;
}

int Client::authorise(const std::string& id, uint32_t mode, const std::string& note) {
  sasAuthoriseArgs args{const_cast<char*>(id.c_str()), const_cast<char*>(note.c_str()), mode};
  sasAuthoriseResult reply;
  // invoke does not set this when there is no connection, and the starting value then keeps the
  // timeout note off the error.
  clnt_stat outcome = RPC_SUCCESS;
  if (invoke(rpc_, timeout_, error_, SAS_AUTHORISE, &args, &reply, sasXdr(xdr_sasAuthoriseArgs),
             sasXdr(xdr_sasAuthoriseResult), &outcome)) {
    // The claim waits in the server's queue (a server stopped for a while,
    // say) and is made when the server answers again, for nobody to give
    // back: the user is told, and where to read how to free the server.
    if (outcome == RPC_TIMEDOUT)
      error_ += "; the claim may still be made when the server answers, and then holds it "
                "(see \"Freeing the spectrum server\" in the README)";
    return kRpcFailed;
  }
  // A refused claim leaves the earlier capability in place.
  if (reply.status == SAS_STATUS_OK) std::memcpy(capability_.data(), reply.sasAuthoriseResult_u.capability, 8);
  return reply.status;
}

// The capability is not cleared, so later requests still send the old one.
int Client::unauthorise() {
  auto args = withCapability<sasCapabilityArgs>(capability_);
  return statusOf(rpc_, timeout_, error_, SAS_UNAUTHORISE, args, sasXdr(xdr_sasCapabilityArgs));
}

int Client::create(const std::string& name, const std::vector<uint32_t>& base, const std::vector<uint32_t>& range,
                   uint32_t layout1, uint32_t type1, uint32_t layout2, uint32_t type2) {
  auto args = named<sasCreateArgs>(capability_, name);
  // The number of ranges sets the dimension: {4096} makes one axis. base may be shorter, its
  // missing entries going as 0.
  args.dimension = static_cast<u_int>(range.size());
  copyAxes(args.base, base);
  copyAxes(args.range, range);
  args.layout1 = layout1;
  args.type1 = type1;
  args.layout2 = layout2;
  args.type2 = type2;
  return statusOf(rpc_, timeout_, error_, SAS_CREATE, args, sasXdr(xdr_sasCreateArgs));
}

int Client::remove(const std::string& name) {
  auto args = named<sasNameArgs>(capability_, name);
  return statusOf(rpc_, timeout_, error_, SAS_DELETE, args, sasXdr(xdr_sasNameArgs));
}

int Client::lookup(const std::string& name, Header& header) {
  auto args = named<sasNameArgs>(capability_, name);
  sasLookupResult reply;
  if (invoke(rpc_, timeout_, error_, SAS_LOOKUP, &args, &reply, sasXdr(xdr_sasNameArgs), sasXdr(xdr_sasLookupResult)))
    return kRpcFailed;
  // The header is written only on success, so after a failure it still holds what the caller had
  // in it.
  if (reply.status == SAS_STATUS_OK) {
    const sasHeaderInfo& h = reply.sasLookupResult_u.header;
    header.dimension = h.dimension;
    // Taken by length, so the text needs no terminating null.
    header.creation.assign(h.creation, sizeof h.creation);
    header.modification.assign(h.modification, sizeof h.modification);
    std::memcpy(header.base.data(), h.base, sizeof h.base);
    std::memcpy(header.range.data(), h.range, sizeof h.range);
    header.informationMask = h.informationMask;
    header.annotationMask = h.annotationMask;
    header.calibrationMask = h.calibrationMask;
    header.efficiencyMask = h.efficiencyMask;
    for (int a = 0; a < 2; ++a) {
      header.layout[a] = h.array[a].layout;
      header.type[a] = h.array[a].type;
    }
    header.countOffset = h.countOffset;
  }
  return reply.status;
}

int Client::readString(const std::string& name, uint32_t type, uint32_t number, std::string& text) {
  auto args = named<sasStringArgs>(capability_, name);
  args.type = type;
  args.number = number;
  sasStringResult reply;
  if (invoke(rpc_, timeout_, error_, SAS_READ_STRING, &args, &reply, sasXdr(xdr_sasStringArgs), sasXdr(xdr_sasStringResult)))
    return kRpcFailed;
  if (reply.status == SAS_STATUS_OK)
    text.assign(reply.sasStringResult_u.text.text_val, reply.sasStringResult_u.text.text_len);
  // Copied before the reply is freed. text was copied above too and stays as it was unless the
  // status is OK.
  int status = reply.status;
  release(sasXdr(xdr_sasStringResult), &reply);
  return status;
}

int Client::writeString(const std::string& name, uint32_t type, uint32_t number, const std::string& text) {
  auto args = named<sasWriteStringArgs>(capability_, name);
  args.type = type;
  args.number = number;
  // Sent by length, so the text may contain null characters.
  args.text.text_len = static_cast<u_int>(text.size());
  args.text.text_val = const_cast<char*>(text.data());
  return statusOf(rpc_, timeout_, error_, SAS_WRITE_STRING, args, sasXdr(xdr_sasWriteStringArgs));
}

int Client::readNames(const std::string& pattern, int32_t cookie, uint32_t budget, std::vector<Name>& names,
                      bool& end) {
  // Cleared before the request, so a failed call leaves an empty page and not the previous one.
  names.clear();
  end = false;
  auto args = withCapability<sasReadNamesArgs>(capability_);
  args.pattern = const_cast<char*>(pattern.c_str());
  args.cookie = cookie;
  args.size = budget;
  sasReadNamesResult reply;
  if (invoke(rpc_, timeout_, error_, SAS_READ_NAMES, &args, &reply, sasXdr(xdr_sasReadNamesArgs), sasXdr(xdr_sasReadNamesResult)))
    return kRpcFailed;
  if (reply.status == SAS_STATUS_OK) {
    // The entries form a linked list that belongs to the reply; the names are copied into strings
    // before release frees it.
    for (const sasNameEntry* e = reply.sasReadNamesResult_u.list.first; e; e = e->next)
      names.push_back({e->name, static_cast<int32_t>(e->cookie)});
    end = reply.sasReadNamesResult_u.list.end;
  }
  int status = reply.status;
  release(sasXdr(xdr_sasReadNamesResult), &reply);
  return status;
}

int Client::listAll(const std::string& pattern, std::vector<std::string>& names, uint32_t budget) {
  names.clear();
  int32_t cookie = 0;
  for (;;) {
    std::vector<Name> page;
    bool end = false;
    int status = readNames(pattern, cookie, budget, page, end);
    // names keeps the pages gathered so far, so a caller must check the status before treating the
    // list as whole.
    if (status != 0) return status;
    // The last cookie has to grow strictly: after asking from 40, a page ending at 57 moves on,
    // while an empty one or one ending at 40 does not.
    const bool movesOn = !page.empty() && page.back().cookie > cookie;
    for (auto& n : page) names.push_back(std::move(n.name));
    // Tested before movesOn, so an empty final page, as when nothing matches, counts as success.
    if (end) return 0;
    if (!movesOn) {
      // Asking again from the same cookie would bring the same page for ever.
      error_ = "the server's name list stops short at cookie " + std::to_string(cookie) +
               " without saying it is complete";
      return kRpcFailed;
    }
    cookie = page.back().cookie;
  }
}

int Client::read(const std::string& name, uint32_t array, uint32_t offset, uint32_t count, const Window& window,
                 uint32_t type, std::vector<uint8_t>& bytes, uint32_t& status) {
  auto args = named<sasReadSpectrumArgs>(capability_, name);
  args.array = array;
  args.offset = offset;
  args.count = count;
  copyAxes(args.windowBase, window.base);
  copyAxes(args.windowSize, window.size);
  copyAxes(args.compression, window.compression);
  args.type = type;
  sasReadSpectrumResult reply;
  if (invoke(rpc_, timeout_, error_, SAS_READ_SPECTRUM, &args, &reply, sasXdr(xdr_sasReadSpectrumArgs),
             sasXdr(xdr_sasReadSpectrumResult)))
    return kRpcFailed;
  if (reply.status == SAS_STATUS_OK) {
    const sasCountData& data = reply.sasReadSpectrumResult_u.data;
    bytes.assign(data.counts.counts_val, data.counts.counts_val + data.counts.counts_len);
    // The out parameter status receives the value sent with the counts and is not the call's own
    // status, which is returned. Both it and bytes change only on success.
    status = data.value;
  }
  int result = reply.status;
  release(sasXdr(xdr_sasReadSpectrumResult), &reply);
  return result;
}

int Client::write(const std::string& name, uint32_t array, uint32_t offset, const Window& window, uint32_t type,
                  const std::vector<uint8_t>& bytes, uint32_t& status, uint32_t count) {
  auto args = named<sasWriteSpectrumArgs>(capability_, name);
  args.array = array;
  args.offset = offset;
  // Sixteen bytes of kU32 make 4 elements. Bytes short of a whole element are not counted, though
  // counts_len below still covers them.
  args.count = count ? count : static_cast<uint32_t>(bytes.size() / elementSize(type));
  copyAxes(args.windowBase, window.base);
  copyAxes(args.windowSize, window.size);
  args.type = type;
  args.counts.counts_len = static_cast<u_int>(bytes.size());
  // The request borrows the caller's buffer, and encoding only reads it.
  args.counts.counts_val = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes.data()));
  sasWriteSpectrumResult reply;
  if (invoke(rpc_, timeout_, error_, SAS_WRITE_SPECTRUM, &args, &reply, sasXdr(xdr_sasWriteSpectrumArgs),
             sasXdr(xdr_sasWriteSpectrumResult)))
    return kRpcFailed;
  if (reply.status == SAS_STATUS_OK) status = reply.sasWriteSpectrumResult_u.value;
  return reply.status;
}

int Client::arrayOptions(const std::string& name, uint32_t array, uint32_t layout, uint32_t type) {
  auto args = named<sasArrayOptionsArgs>(capability_, name);
  args.array = array;
  args.layout = layout;
  args.type = type;
  return statusOf(rpc_, timeout_, error_, SAS_ARRAY_OPTIONS, args, sasXdr(xdr_sasArrayOptionsArgs));
}

int Client::zero(const std::string& name, uint32_t array) {
  auto args = named<sasArrayArgs>(capability_, name);
  args.array = array;
  return statusOf(rpc_, timeout_, error_, SAS_ZERO_SPECTRUM, args, sasXdr(xdr_sasArrayArgs));
}

std::string Client::failureText(int status) {
  // Comes first because errorReport sends another request, which would wait again and could
  // overwrite the reason in error_.
  if (status == kRpcFailed) return error_;
  std::string text;
  // Only a successful report is used; otherwise the status itself is explained below.
  if (errorReport(text) == SAS_STATUS_OK) return text;
  switch (status) {
    case SAS_STATUS_USERSPACE:
      return "User space full on server (it serves one claim at a time, and another client holds it)";
    case SAS_STATUS_CAPABILITY:
      return "Capability unknown (this client holds no claim)";
  }
  return "status " + std::to_string(status);
}

int Client::errorReport(std::string& text) {
  auto args = withCapability<sasCapabilityArgs>(capability_);
  sasErrorReportResult reply;
  if (invoke(rpc_, timeout_, error_, SAS_ERROR_REPORT, &args, &reply, sasXdr(xdr_sasCapabilityArgs),
             sasXdr(xdr_sasErrorReportResult)))
    return kRpcFailed;
  // text is set whatever the server's status is, so callers must look at the returned status. A
  // null pointer becomes an empty string.
  text = reply.text ? reply.text : "";
  int status = reply.status;
  release(sasXdr(xdr_sasErrorReportResult), &reply);
  return status;
}

// Members are initialised in the order the class declares them, so status_ must stay declared
// before held_, which reads it. The client is held by reference and must outlive the claim.
Claim::Claim(Client& server, const std::string& id, uint32_t mode)
    : server_(server), status_(server.authorise(id, mode)), held_(status_ == SAS_STATUS_OK) {}

// The status of giving the claim back is lost here; a caller that needs it calls release itself.
Claim::~Claim() { release(); }

int Claim::release() {
  if (!held_) return 0;
  // Cleared before the request, so the claim is given back at most once: the destructor sends
  // nothing after an explicit release, even one that failed.
  held_ = false;
  return server_.unauthorise();
}

}  // namespace sas
