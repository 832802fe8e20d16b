/*
 * Calls a tape server on this host over ONC RPC by UDP and turns its replies into plain C++
 * values. A typical method fills a zeroed argument struct and goes through statusCall, for a reply
 * that is a bare status, or ask, for one that carries data; both go through call, which applies
 * timeout_ and puts failure text in error_. They give -1 when the call itself failed and the
 * server's status otherwise. The methods share client_ and error_ without a lock, so threads must
 * not use one object at the same time.
 */
#include "ts_client.h"

#include <cstring>
#include <deque>
#include <stdexcept>
#include <thread>

#include "torva/rpc_client.h"

namespace tape::client {

namespace {

#define XDR(f) reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(f))

template <typename T>
void copyCapability(T& args, const Capability& c) {
  // Copies as many bytes as the Capability holds, so the struct's array must be at least that
  // long.
  std::memcpy(args.capability, c.data(), c.size());
}

// Frees what XDR allocated for a reply when it goes out of scope.
template <typename R>
struct Reply {
  // Zeroed, so that after a call that failed before decoding anything the destructor finds null
  // pointers and frees nothing.
  R value{};
  xdrproc_t free;
  explicit Reply(xdrproc_t f) : free(f) {}
  // xdr_free runs the same routine that decoded the value, this time to release what it allocated;
  // free must therefore match R.
  ~Reply() { xdr_free(free, reinterpret_cast<char*>(&value)); }
};

// Building a std::string from a null pointer is undefined, so null becomes empty. The result is a
// copy and outlives the reply it came from.
std::string text(const char* s) { return s ? s : ""; }

ts_client_args clientArgs(const Capability& c, int id) {
  ts_client_args a{};
  a.client_id = id;
  copyCapability(a, c);
  return a;
}

}  // namespace

TsClient::TsClient(int port, std::chrono::milliseconds timeout) : timeout_(timeout) {
  // error_ is handed over to receive the reason, which becomes the exception's text. As a throwing
  // constructor runs no destructor, clnt_destroy never sees a null client_.
  client_ = torva::rpc::udpClient("127.0.0.1", port, TS_PROGRAM, TS_VERSION, timeout, error_);
  if (!client_) throw std::runtime_error(error_);
}

TsClient::~TsClient() { clnt_destroy(client_); }

// Success leaves error_ as it was, so its text describes the latest failure and means something
// only right after a call that failed.
bool TsClient::call(int procedure, xdrproc_t encode, void* args, xdrproc_t decode, void* result) {
  clnt_stat status = torva::rpc::call(client_, procedure, encode, args, decode, result, timeout_);
  if (status == RPC_SUCCESS) return true;
  error_ = torva::rpc::failureText(client_, status);
  return false;
}

int TsClient::statusCall(int procedure, xdrproc_t encode, void* args) {
  ts_status st{};
  // A failed call leaves st at zero, so -1 has to be returned here rather than st.
  if (!call(procedure, encode, args, XDR(xdr_ts_status), &st)) return -1;
  return st;
}

int TsClient::clientCall(int procedure, const Capability& c, int id) {
  ts_client_args a = clientArgs(c, id);
  return statusCall(procedure, XDR(xdr_ts_client_args), &a);
}

template <typename R, typename Read>
int TsClient::ask(int procedure, xdrproc_t encode, void* args, xdrproc_t decode, Read read) {
  // Lives until ask returns, so read may follow pointers into the reply but must copy whatever it
  // wants to keep.
  Reply<R> r(decode);
  if (!call(procedure, encode, args, decode, &r.value)) return -1;
  // The data arm of the reply union is filled only for TS_OK. With another status read is skipped,
  // and the caller's output arguments stay as they were.
  if (r.value.status == TS_OK) read(r.value);
  return r.value.status;
}

template <typename R>
int TsClient::ask(int procedure, xdrproc_t encode, void* args, xdrproc_t decode) {
  return ask<R>(procedure, encode, args, decode, [](const R&) {});
}

// Sends and expects no data: xdr_void touches neither pointer, so both may be null. True means the
// server answered in time.
bool TsClient::ping() { return call(TS_NULL, XDR(xdr_void), nullptr, XDR(xdr_void), nullptr); }

int TsClient::claim(Capability& capability) {
  return ask<ts_claim_reply>(TS_CLAIM, XDR(xdr_void), nullptr, XDR(xdr_ts_claim_reply), [&](const auto& r) {
    std::memcpy(capability.data(), r.ts_claim_reply_u.capability, capability.size());
  });
}

int TsClient::free(const Capability& c) {
  ts_capability_args a{};
  copyCapability(a, c);
  return statusCall(TS_FREE, XDR(xdr_ts_capability_args), &a);
}

int TsClient::setState(const Capability& c, int value) {
  ts_value_args a{};
  copyCapability(a, c);
  a.value = value;
  return statusCall(TS_SET_STATE, XDR(xdr_ts_value_args), &a);
}

int TsClient::setRunNumber(const Capability& c, int value) {
  ts_value_args a{};
  copyCapability(a, c);
  a.value = value;
  return statusCall(TS_SET_RUN_NUMBER, XDR(xdr_ts_value_args), &a);
}

int TsClient::inquireState(const Capability& c, int& value) {
  ts_capability_args a{};
  copyCapability(a, c);
  return ask<ts_long_reply>(TS_INQUIRE_STATE, XDR(xdr_ts_capability_args), &a, XDR(xdr_ts_long_reply),
                            [&](const auto& r) { value = r.ts_long_reply_u.value; });
}

int TsClient::vestaStatus(const Capability& c, int& state, int& run) {
  ts_capability_args a{};
  copyCapability(a, c);
  return ask<ts_vesta_status_reply>(TS_INQUIRE_VESTA_STATUS, XDR(xdr_ts_capability_args), &a,
                                    XDR(xdr_ts_vesta_status_reply), [&](const auto& r) {
                                      state = r.ts_vesta_status_reply_u.vesta_status.state;
                                      run = r.ts_vesta_status_reply_u.vesta_status.run_number;
                                    });
}

int TsClient::availableDevices(std::vector<DeviceInfo>& devices) {
  // Cleared before the call, so a failure leaves an empty list and not the devices of an earlier
  // one.
  devices.clear();
  return ask<ts_device_list_reply>(TS_INQUIRE_AVAILABLE_DEVICES, XDR(xdr_void), nullptr,
                                   XDR(xdr_ts_device_list_reply), [&](const auto& r) {
                                     // The list is chained through next and ends at null; its
                                     // strings are copied, since the nodes are freed with the
                                     // reply.
                                     for (auto* n = r.ts_device_list_reply_u.devices; n; n = n->next)
                                       devices.push_back({n->allocated, text(n->device_name), text(n->device_type)});
                                   });
}

int TsClient::allocate(const Capability& c, int client, const std::string& name, std::string& got) {
  ts_named_args a{};
  a.client_id = client;
  copyCapability(a, c);
  // The struct wants a char*, but encoding only reads it. name outlives the call, so no copy is
  // needed.
  a.name = const_cast<char*>(name.c_str());
  return ask<ts_name_reply>(TS_ALLOCATE_DEVICE, XDR(xdr_ts_named_args), &a, XDR(xdr_ts_name_reply),
                            [&](const auto& r) { got = text(r.ts_name_reply_u.device_name); });
}

int TsClient::deallocate(const Capability& c, int client) {
  return clientCall(TS_DEALLOCATE_DEVICE, c, client);
}
int TsClient::closeFile(const Capability& c, int client) {
  return clientCall(TS_CLOSE_FILE, c, client);
}
int TsClient::dismount(const Capability& c, int client) {
  return clientCall(TS_DISMOUNT_VOLUME, c, client);
}
int TsClient::identify(const Capability& c, int client) {
  return clientCall(TS_IDENTIFY_VOLUME, c, client);
}

int TsClient::mount(const Capability& c, int client, const std::string& volume) {
  ts_named_args a{};
  a.client_id = client;
  copyCapability(a, c);
  a.name = const_cast<char*>(volume.c_str());
  return statusCall(TS_MOUNT_VOLUME, XDR(xdr_ts_named_args), &a);
}

int TsClient::openFile(const Capability& c, int client, const std::string& file, int mode,
                       int label, int record, int block) {
  ts_open_file_args a{};
  a.client_id = client;
  copyCapability(a, c);
  a.mode = mode;
  a.label_type = label;
  a.record_length = record;
  a.block_length = block;
  a.file_name = const_cast<char*>(file.c_str());
  return statusCall(TS_OPEN_FILE, XDR(xdr_ts_open_file_args), &a);
}

int TsClient::initialise(const Capability& c, int client, const std::string& volume,
                         const std::string& current, int label, int density) {
  ts_init_volume_args a{};
  a.client_id = client;
  copyCapability(a, c);
  a.volume_name = const_cast<char*>(volume.c_str());
  a.current_volume = const_cast<char*>(current.c_str());
  a.label_type = label;
  a.density = density;
  return statusCall(TS_INITIALISE_VOLUME, XDR(xdr_ts_init_volume_args), &a);
}

int TsClient::deviceState(const Capability& c, int client, DeviceState& out) {
  ts_client_args a = clientArgs(c, client);
  return ask<ts_device_state_reply>(
      TS_INQUIRE_DEVICE_STATE, XDR(xdr_ts_client_args), &a, XDR(xdr_ts_device_state_reply), [&](const auto& r) {
        const ts_device_state& s = r.ts_device_state_reply_u.device_state;
        // Filled by position, so this order must follow the members of DeviceState.
        out = {s.result, s.state, text(s.message), text(s.device_name), text(s.volume_name),
               text(s.file_name), s.mode, s.label_type, s.record_length, s.block_length,
               s.blocks, s.bytes, s.rate};
      });
}

// Asks at least once, even with a zero timeout, then about every 10 ms. A failed query counts as
// not there yet and is tried again; on false, out holds the last state that was read, if any. A
// query may itself wait for the RPC timeout, so the whole can outlast timeout.
bool TsClient::awaitState(const Capability& c, int client, int state, DeviceState& out,
                          std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (deviceState(c, client, out) == 0 && out.state == state) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int TsClient::deviceStatus(const Capability& c, int client, std::string& type) {
  ts_client_args a = clientArgs(c, client);
  return ask<ts_device_status_reply>(
      TS_INQUIRE_DEVICE_STATUS, XDR(xdr_ts_client_args), &a, XDR(xdr_ts_device_status_reply),
      [&](const auto& r) { type = text(r.ts_device_status_reply_u.device_status.device_type); });
}

int TsClient::associate(const Capability& c, int stream, const std::vector<std::vector<int>>& groups,
                        int type) {
  ts_associate_args a{};
  a.stream = stream;
  copyCapability(a, c);
  a.association.association_type = type;
  // Copied because ids_val needs pointers to non-const ints. The copy and the nodes must both live
  // until statusCall has encoded them.
  std::vector<std::vector<int>> ids = groups;
  // Sized once and never grown, so the addresses linked below stay valid.
  std::deque<ts_group_node> nodes(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    nodes[i].ids.ids_len = static_cast<unsigned>(ids[i].size());
    nodes[i].ids.ids_val = ids[i].data();
    // Groups {{1,2},{3}} give node 0 with ids_len 2 pointing to node 1, and node 1 with ids_len 1
    // and a null next.
    nodes[i].next = i + 1 < ids.size() ? &nodes[i + 1] : nullptr;
  }
  // Types 0 and 1 use the ids arm, sent as null, so groups is ignored for them; other types send
  // the node list, null when there are no groups.
  if (type == 0 || type == 1)
    a.association.ts_association_u.ids = nullptr;
  else
    a.association.ts_association_u.groups = nodes.empty() ? nullptr : &nodes[0];
  return statusCall(TS_ASSOCIATE_STREAM, XDR(xdr_ts_associate_args), &a);
}

int TsClient::inquireAssociation(const Capability& c, int stream, int& type,
                                 std::vector<std::vector<int>>& groups) {
  // The stream number travels in client_id, as this request shares ts_client_args.
  ts_client_args a = clientArgs(c, stream);
  groups.clear();
  return ask<ts_association_reply>(
      TS_INQUIRE_STREAM_ASSOCIATION, XDR(xdr_ts_client_args), &a, XDR(xdr_ts_association_reply),
      [&](const auto& r) {
        const ts_association& as = r.ts_association_reply_u.association;
        type = as.association_type;
        // The same split as in associate: for types 0 and 1 the groups arm is not the one decoded
        // and must not be followed, so groups stays empty.
        if (type != 0 && type != 1)
          for (auto* g = as.ts_association_u.groups; g; g = g->next)
            groups.emplace_back(g->ids.ids_val, g->ids.ids_val + g->ids.ids_len);
      });
}

int TsClient::streamState(const Capability& c, int stream, StreamState& out) {
  ts_client_args a = clientArgs(c, stream);
  return ask<ts_stream_state_reply>(
      TS_INQUIRE_STREAM_STATE, XDR(xdr_ts_client_args), &a, XDR(xdr_ts_stream_state_reply), [&](const auto& r) {
        const ts_stream_state& s = r.ts_stream_state_reply_u.stream_state;
        out = {s.associated, s.blocks, s.bytes, s.rate};
      });
}

int TsClient::stub(int procedure) {
  // Every stub's arguments decode from a zeroed ts_write_args prefix or less;
  // each is sent with its own argument type.
  switch (procedure) {
    case TS_READ_DATA:
    case TS_MOVE_TAPE: {
      ts_read_args a{};
      // Shares its arguments with TS_READ_DATA but is answered by a bare status, so it must not be
      // decoded as a ts_read_reply.
      if (procedure == TS_MOVE_TAPE) return statusCall(procedure, XDR(xdr_ts_read_args), &a);
      return ask<ts_read_reply>(procedure, XDR(xdr_ts_read_args), &a, XDR(xdr_ts_read_reply));
    }
    case TS_WRITE_DATA: {
      ts_write_args a{};
      char bytes[3] = {1, 2, 3};
      a.data.data_len = 3;
      // Points into this block's array, which lasts until the call has returned.
      a.data.data_val = bytes;
      return statusCall(procedure, XDR(xdr_ts_write_args), &a);
    }
    case TS_SPECIAL_DEVICE_COMMAND: {
      ts_command_args a{};
      return statusCall(procedure, XDR(xdr_ts_command_args), &a);
    }
    case TS_RESET_CLIENT:
      return statusCall(procedure, XDR(xdr_void), nullptr);
    case TS_RESET_STREAM: {
      ts_client_args a{};
      a.client_id = 99;
      return statusCall(procedure, XDR(xdr_ts_client_args), &a);
    }
    case TS_POSITION_CHANGER: {
      ts_element_args a{};
      return statusCall(procedure, XDR(xdr_ts_element_args), &a);
    }
    case TS_INQUIRE_ELEMENT_STATUS: {
      ts_element_args a{};
      return ask<ts_element_status_reply>(procedure, XDR(xdr_ts_element_args), &a, XDR(xdr_ts_element_status_reply));
    }
  }
  // A procedure not listed above is never sent; it gives the same -1 as a failed call but leaves
  // error_ alone.
  return -1;
}

// Goes past call, so the result is the raw clnt_stat, RPC_SUCCESS included, and error_ does not
// change.
int TsClient::callUnknown(int procedure) {
  return torva::rpc::call(client_, procedure, XDR(xdr_void), nullptr, XDR(xdr_void), nullptr, timeout_);
}

}  // namespace tape::client
