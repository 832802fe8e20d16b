#include "sas_dispatch.h"

#include <poll.h>
#include <rpc/svc_dg.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sas_error.h"
#include "sas_handlers.h"

namespace {

union Arguments {
  sasAuthoriseArgs authorise;
  sasCreateArgs create;
  sasNameArgs name;
  sasStringArgs string;
  sasWriteStringArgs writeString;
  sasReadNamesArgs readNames;
  sasReadSpectrumArgs readSpectrum;
  sasWriteSpectrumArgs writeSpectrum;
  sasArrayOptionsArgs arrayOptions;
  sasCapabilityArgs capability;
  sasArrayArgs array;
};

struct Procedure {
  xdrproc_t decodeArguments = nullptr;
  xdrproc_t encodeReply = nullptr;
  void* (*handle)(Arguments&, svc_req*) = nullptr;
};

template <class Args, class Reply, Reply* (*handler)(Args*, svc_req*)>
void* call(Arguments& args, svc_req* request) {
  return handler(reinterpret_cast<Args*>(&args), request);
}

#define SAS_PROCEDURE(Args, Reply, handler) \
  Procedure { sasXdr(xdr_##Args), sasXdr(xdr_##Reply), call<Args, Reply, handler> }

// Indexed by procedure number; 0 is answered with nothing, 7 has no handler.
const Procedure kProcedures[] = {
    Procedure{},
    SAS_PROCEDURE(sasAuthoriseArgs, sasAuthoriseResult, sasProcAuthorise),
    SAS_PROCEDURE(sasCreateArgs, sasStatus, sasProcCreate),
    SAS_PROCEDURE(sasNameArgs, sasStatus, sasProcDelete),
    SAS_PROCEDURE(sasNameArgs, sasLookupResult, sasProcLookup),
    SAS_PROCEDURE(sasStringArgs, sasStringResult, sasProcReadString),
    SAS_PROCEDURE(sasWriteStringArgs, sasStatus, sasProcWriteString),
    Procedure{},
    SAS_PROCEDURE(sasReadNamesArgs, sasReadNamesResult, sasProcReadNames),
    SAS_PROCEDURE(sasReadSpectrumArgs, sasReadSpectrumResult, sasProcReadSpectrum),
    SAS_PROCEDURE(sasWriteSpectrumArgs, sasWriteSpectrumResult, sasProcWriteSpectrum),
    SAS_PROCEDURE(sasArrayOptionsArgs, sasStatus, sasProcArrayOptions),
    SAS_PROCEDURE(sasCapabilityArgs, sasStatus, sasProcUnauthorise),
    SAS_PROCEDURE(sasCapabilityArgs, sasErrorReportResult, sasProcErrorReport),
    SAS_PROCEDURE(sasArrayArgs, sasStatus, sasProcZeroSpectrum),
};
static_assert(std::size(kProcedures) == SAS_ZERO_SPECTRUM + 1);

// The length of the datagram being served. The transport decodes from its
// whole buffer, so a truncated request would otherwise be completed with the
// bytes of an earlier one.
ssize_t datagramLength = -1;

bool decodedWithinDatagram(SVCXPRT* transport) {
  auto* data = static_cast<svc_dg_data*>(transport->xp_p2);
  return datagramLength < 0 || XDR_GETPOS(&data->su_xdrs) <= static_cast<u_int>(datagramLength);
}

}  // namespace

void sasDispatch(struct svc_req* request, SVCXPRT* transport) {
  if (request->rq_proc == SAS_NULL) {
    svc_sendreply(transport, sasXdr(xdr_void), nullptr);
    return;
  }
  if (request->rq_proc >= std::size(kProcedures) || !kProcedures[request->rq_proc].handle) {
    svcerr_noproc(transport);
    return;
  }
  const Procedure& procedure = kProcedures[request->rq_proc];
  Arguments args;
  std::memset(&args, 0, sizeof args);
  auto* argsAddress = reinterpret_cast<caddr_t>(&args);
  if (!svc_getargs(transport, procedure.decodeArguments, argsAddress) || !decodedWithinDatagram(transport)) {
    svcerr_decode(transport);
  } else if (!svc_sendreply(transport, procedure.encodeReply,
                            reinterpret_cast<caddr_t>(procedure.handle(args, request)))) {
    svcerr_systemerr(transport);
  }
  // A record that failed half-way holds what the decoder allocated: freed too.
  if (!svc_freeargs(transport, procedure.decodeArguments, argsAddress)) {
    sasSetErrorText("unable to free arguments");
    sasFatal(1);
  }
}

bool sasServeRequests(int socket) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  int signals = ::signalfd(-1, &stop, SFD_CLOEXEC);
  pollfd ready[2] = {{socket, POLLIN, 0}, {signals, POLLIN, 0}};
  for (;;) {
    if (::poll(ready, signals >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (ready[1].revents & POLLIN) {
      ::close(signals);
      return true;
    }
    if (ready[0].revents & POLLIN) {
      datagramLength = ::recv(socket, nullptr, 0, MSG_PEEK | MSG_TRUNC);
      svc_getreq_common(socket);
      datagramLength = -1;
    }
  }
}
