/*
 * Answers one RPC request by looking up its procedure number in a table of decoder, handler and
 * reply encoder. The arguments are decoded into a union on the stack, the handler runs on them,
 * and its reply is encoded before they are freed, so a reply may still point into them. A new
 * procedure needs its argument type in the union and a table row at its own number.
 */
#include "sas_dispatch.h"

#include <cerrno>
#include <cstring>

#include "sas_error.h"
#include "sas_handlers.h"
#include "torva/rpc_service.h"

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

// Gives handlers of differing types the one signature the table stores. The cast holds because
// every union member starts at the union's own address.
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
// Catches a missing or surplus row, but not two rows in the wrong order.
static_assert(std::size(kProcedures) == SAS_ZERO_SPECTRUM + 1);

}  // namespace

void sasDispatch(struct svc_req* request, SVCXPRT* transport) {
  if (request->rq_proc == SAS_NULL) {
    svc_sendreply(transport, sasXdr(xdr_void), nullptr);
    return;
  }
  // The range test must come first, since the second test indexes the table.
  if (request->rq_proc >= std::size(kProcedures) || !kProcedures[request->rq_proc].handle) {
    svcerr_noproc(transport);
    return;
  }
  const Procedure& procedure = kProcedures[request->rq_proc];
  Arguments args;
  // XDR decoders allocate where they find a null pointer and write through any other, so the zeros
  // must precede decoding. They also let the freeing below skip fields a failed decode never
  // reached.
  std::memset(&args, 0, sizeof args);
  auto* argsAddress = reinterpret_cast<caddr_t>(&args);
  // The handler runs only once both checks pass. It runs before the reply is sent, so a system
  // error reported here can follow work already done.
  if (!svc_getargs(transport, procedure.decodeArguments, argsAddress) || !torva::rpc::decodedWithinDatagram(transport)) {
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
