/*
 * Answers the tape server's remote procedure calls over UDP while a second thread runs the data
 * path. A request enters at ts_dispatch, which picks the argument type, the XDR routines and the
 * handler by procedure number; serve then decodes, runs the handler, replies and frees. The
 * handlers get the server's state through one file-wide pointer, which start_rpc_server sets
 * before it registers the dispatcher. The socket is opened and bound beforehand by
 * open_rpc_socket. A setup step that fails ends the process, whereas arguments that cannot be
 * decoded cost just an RPC error to that caller.
 */
#include "rpc_server.h"

#include <netinet/in.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "handlers.h"
#include "routing.h"
#include "tape/tape_log.h"
#include "torva/rpc_service.h"

namespace tape {

namespace {

// The RPC library passes ts_dispatch nothing but the request and the transport, so the state
// travels through this pointer. It owns nothing, and it is dereferenced unchecked, so it must be
// set before svc_register.
server_state* current = nullptr;

// Decodes the arguments, runs the handler, sends its reply and frees the
// arguments; handler(args, storage) returns the reply.
template <typename Args, typename Reply, typename Handler>
void serve(SVCXPRT* transport, xdrproc_t decode, xdrproc_t encode, Handler handler) {
  // Zeroed because XDR allocates memory where it finds a null pointer and writes through one that
  // is not null; svc_freeargs relies on the same zeros when decoding stops early.
  Args args{};
  // The handler runs only if both tests pass; the second is skipped when the decoder itself has
  // already failed.
  if (!svc_getargs(transport, decode, reinterpret_cast<caddr_t>(&args)) ||
      !torva::rpc::decodedWithinDatagram(transport)) {
    svcerr_decode(transport);
  } else {
    // Must outlive svc_sendreply: a reply may point into it, and those pointers are followed while
    // the reply is encoded.
    reply_storage storage;
    Reply reply = handler(args, storage);
    // The handler has already run, so its effects stay even when the caller gets a system error
    // here.
    if (!svc_sendreply(transport, encode, reinterpret_cast<caddr_t>(&reply)))
      svcerr_systemerr(transport);
  }
  // A record that failed half-way holds what the decoder allocated: freed too.
  if (!svc_freeargs(transport, decode, reinterpret_cast<caddr_t>(&args)))
    fatal(1, "unable to free arguments");
}

// GCC treats void (*)() as a generic function type, so the step through it avoids a cast warning.
// Nothing checks the result: the routine named must fit the Args or Reply type given to serve.
#define XDR(f) reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(f))

// A procedure that takes no arguments.
struct no_args {
  // xdr_void leaves this untouched, so it keeps the 0 that serve gives it.
  int unused;
};

// For handlers whose whole reply is a status: the lambda adds the server state and drops the reply
// storage, which such a handler has no use for.
template <typename Args>
void serve_status(SVCXPRT* t, xdrproc_t decode, ts_status (*handler)(server_state&, const Args&)) {
  serve<Args, ts_status>(t, decode, XDR(xdr_ts_status),
                         [&](const Args& a, reply_storage&) { return handler(*current, a); });
}

// The arguments are decoded although the stub ignores them, so a malformed request still gets a
// decoding error instead of the stub's status.
void serve_stub(SVCXPRT* t, xdrproc_t decode, const char* entered) {
  // Large enough for every stub's argument record.
  union stub_args {
    // The decoder writes its record at the start of the union. A stub with another argument type
    // needs a member here, or its decoder could write past the end.
    ts_read_args read;
    ts_write_args write;
    ts_command_args command;
    ts_element_args element;
    ts_client_args client;
  };
  serve<stub_args, ts_status>(t, decode, XDR(xdr_ts_status),
                              [&](const stub_args&, reply_storage&) { return ts_stub(entered); });
}

// Each case answers the request once, through serve or directly, and returns; a second reply to
// the same request would confuse the caller.
void ts_dispatch(svc_req* request, SVCXPRT* t) {
  server_state& s = *current;
  auto proc = request->rq_proc;
  // Logged before the switch, so unknown procedure numbers leave a trace too; state inquiries are
  // the one exception.
  if (proc != TS_INQUIRE_DEVICE_STATE) log_format(LOG_TRACE, "procedure %d called.", int(proc));
  switch (proc) {
    case TS_NULL:
      svc_sendreply(t, XDR(xdr_void), nullptr);
      return;
    case TS_MOUNT_VOLUME:
      return serve_status<ts_named_args>(t, XDR(xdr_ts_named_args), ts_mount_volume);
    case TS_OPEN_FILE:
      return serve_status<ts_open_file_args>(t, XDR(xdr_ts_open_file_args), ts_open_file);
    // The handler gets the reply storage alone: what the client sent has to decode, but has no
    // influence on the result.
    case TS_READ_DATA:
      return serve<ts_read_args, ts_read_reply>(
          t, XDR(xdr_ts_read_args), XDR(xdr_ts_read_reply),
          [](const ts_read_args&, reply_storage& k) { return ts_read_data(k); });
    case TS_WRITE_DATA:
      return serve_stub(t, XDR(xdr_ts_write_args), "write data procedure entered");
    case TS_SPECIAL_DEVICE_COMMAND:
      return serve_stub(t, XDR(xdr_ts_command_args), "special device command procedure entered");
    case TS_INQUIRE_DEVICE_STATUS:
      return serve<ts_client_args, ts_device_status_reply>(
          t, XDR(xdr_ts_client_args), XDR(xdr_ts_device_status_reply),
          [&](const ts_client_args& a, reply_storage& k) { return ts_inquire_device_status(s, a, k); });
    case TS_CLOSE_FILE:
      return serve_status<ts_client_args>(t, XDR(xdr_ts_client_args), ts_close_file);
    case TS_DISMOUNT_VOLUME:
      return serve_status<ts_client_args>(t, XDR(xdr_ts_client_args), ts_dismount_volume);
    case TS_DEALLOCATE_DEVICE:
      return serve_status<ts_client_args>(t, XDR(xdr_ts_client_args), ts_deallocate_device);
    // Takes no arguments, so it goes through serve with no_args and xdr_void instead of serve_stub
    // and its union.
    case TS_RESET_CLIENT:
      return serve<no_args, ts_status>(t, XDR(xdr_void), XDR(xdr_ts_status),
                                       [](const no_args&, reply_storage&) {
                                         return ts_stub("reset client procedure entered");
                                       });
    case TS_INQUIRE_DEVICE_STATE:
      return serve<ts_client_args, ts_device_state_reply>(
          t, XDR(xdr_ts_client_args), XDR(xdr_ts_device_state_reply),
          [&](const ts_client_args& a, reply_storage& k) { return ts_inquire_device_state(s, a, k); });
    case TS_INITIALISE_VOLUME:
      return serve_status<ts_init_volume_args>(t, XDR(xdr_ts_init_volume_args),
                                               ts_initialise_volume);
    case TS_IDENTIFY_VOLUME:
      return serve_status<ts_client_args>(t, XDR(xdr_ts_client_args), ts_identify_volume);
    case TS_INQUIRE_AVAILABLE_DEVICES:
      return serve<no_args, ts_device_list_reply>(
          t, XDR(xdr_void), XDR(xdr_ts_device_list_reply),
          [&](const no_args&, reply_storage& k) { return ts_inquire_available_devices(s, k); });
    case TS_RESET_STREAM:
      return serve_stub(t, XDR(xdr_ts_client_args), "reset stream procedure entered");
    // Shares the argument record of the read procedure, so a change to ts_read_args changes what
    // this call accepts as well.
    case TS_MOVE_TAPE:
      return serve_stub(t, XDR(xdr_ts_read_args), "move tape procedure entered");
    case TS_POSITION_CHANGER:
      return serve_stub(t, XDR(xdr_ts_element_args), "position changer procedure entered");
    case TS_INQUIRE_ELEMENT_STATUS:
      return serve<ts_element_args, ts_element_status_reply>(
          t, XDR(xdr_ts_element_args), XDR(xdr_ts_element_status_reply),
          [](const ts_element_args&, reply_storage&) { return ts_inquire_element_status(); });
    case TS_ALLOCATE_DEVICE:
      return serve<ts_named_args, ts_name_reply>(
          t, XDR(xdr_ts_named_args), XDR(xdr_ts_name_reply),
          [&](const ts_named_args& a, reply_storage& k) { return ts_allocate_device(s, a, k); });
    case TS_CLAIM:
      return serve<no_args, ts_claim_reply>(
          t, XDR(xdr_void), XDR(xdr_ts_claim_reply),
          [&](const no_args&, reply_storage&) { return ts_claim(s); });
    case TS_FREE:
      return serve_status<ts_capability_args>(t, XDR(xdr_ts_capability_args), ts_free);
    case TS_SET_STATE:
      return serve_status<ts_value_args>(t, XDR(xdr_ts_value_args), ts_set_state);
    case TS_INQUIRE_STATE:
      return serve<ts_capability_args, ts_long_reply>(
          t, XDR(xdr_ts_capability_args), XDR(xdr_ts_long_reply),
          [&](const ts_capability_args& a, reply_storage&) { return ts_inquire_state(s, a); });
    case TS_ASSOCIATE_STREAM:
      return serve_status<ts_associate_args>(t, XDR(xdr_ts_associate_args), ts_associate_stream);
    case TS_INQUIRE_STREAM_ASSOCIATION:
      return serve<ts_client_args, ts_association_reply>(
          t, XDR(xdr_ts_client_args), XDR(xdr_ts_association_reply),
          [&](const ts_client_args& a, reply_storage& k) {
            return ts_inquire_stream_association(s, a, k);
          });
    case TS_INQUIRE_STREAM_STATE:
      return serve<ts_client_args, ts_stream_state_reply>(
          t, XDR(xdr_ts_client_args), XDR(xdr_ts_stream_state_reply),
          [&](const ts_client_args& a, reply_storage&) { return ts_inquire_stream_state(s, a); });
    case TS_SET_RUN_NUMBER:
      return serve_status<ts_value_args>(t, XDR(xdr_ts_value_args), ts_set_run_number);
    case TS_INQUIRE_VESTA_STATUS:
      return serve<ts_capability_args, ts_vesta_status_reply>(
          t, XDR(xdr_ts_capability_args), XDR(xdr_ts_vesta_status_reply),
          [&](const ts_capability_args& a, reply_storage&) { return ts_inquire_vesta_status(s, a); });
    default:
      svcerr_noproc(t);
  }
}

// A sock of -1 means there is nothing to close. Callers format the text before the call, so
// closing cannot alter the errno it reports.
[[noreturn]] void fail(int sock, const std::string& text) {
  if (sock >= 0) ::close(sock);
  fatal(1, text);
}

}  // namespace

int open_rpc_socket(int port) {
  // SOCK_CLOEXEC keeps the socket out of programs started by exec; a task that inherited it could
  // hold the port after the server has gone.
  int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) fail(-1, format_text("Socket creation problem %d - Exiting.", errno));
  int size = 8192;
  if (::setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0)
    fail(sock, "Couldn't resize socket buffer - Exiting.");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // The cast keeps the low 16 bits, so the caller must have checked the range: 65536 would become
  // 0, and the kernel would then choose a port.
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    fail(sock, "Couldn't bind to udp port - Exiting.");
  return sock;
}

void start_rpc_server(server_state& server, torva::Event& master, int sock) {
  current = &server;
  log_text(LOG_INFO, "Starting the RPC interface");
  std::thread dataPath;
  try {
    // The thread holds both objects by reference, so they must live until the join at the end.
    dataPath = std::thread([&server, &master] { master_event_thread(server, master); });
  } catch (const std::system_error& e) {
    fail(sock, format_text("Thread creation problem %d - Exiting.", e.code().value()));
  }

  sockaddr_in address{};
  socklen_t length = sizeof address;
  SVCXPRT* transport = torva::rpc::udpTransport(sock);
  if (!transport) fail(sock, format_text("Couldn't create a UDP RPC server. Errno = 0x%x", errno));
  // The port is not passed in, so it is read back from the socket, in network byte order; the log
  // lines below report this value.
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    fail(sock, "Cannot getsockname after svcudp_create  - Exiting.");
  // Protocol 0 means no registration with the local port mapper, so clients must know the UDP
  // port. Requests can reach ts_dispatch from here on, which is why current is set first.
  if (!svc_register(transport, TS_PROGRAM, TS_VERSION, ts_dispatch, 0))
    fail(sock, format_text("Couldn't register RPC Program %d Version %d.", TS_PROGRAM, TS_VERSION));
  int port = ntohs(address.sin_port);
  log_format(LOG_INFO, "Created RPC Program %d Version %d on UDP port %d.", TS_PROGRAM, TS_VERSION,
             port);
  log_text(LOG_INFO, "Entering server loop");
  log_message(LOG_INFO, format_text("TORVA Tape Server now available on UDP port %d.", port));
  // A false return ends the process without joining the data path; a true one goes on to the
  // orderly stop.
  if (!torva::rpc::serveUntilStopped(sock))
    exit_after(LOG_WARNING, 1, "Returned from server loop - exiting.");
  // The transport stays until the process ends, as in the other servers: the
  // library would free it without the reply cache it made for it.
  server.stopping.store(true);
  // The flag has to be set before this, since the data path runs until it sees it. Without the
  // join, destroying a running std::thread would terminate the process.
  dataPath.join();
}

}  // namespace tape
