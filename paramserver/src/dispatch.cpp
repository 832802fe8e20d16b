/*
 * Serves one RPC request per call: the procedure number picks a table row, which supplies the
 * routines that decode the arguments, run the handler and encode its result. Arguments are decoded
 * into one union on the stack, while handlers return pointers to storage that outlives their call.
 * The arguments are freed only after the reply is sent, so a result may still point into them.
 */
#include "dispatch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ers_xdr.h"
#include "procedures.h"
#include "torva/rpc_service.h"

namespace {

union Arguments {
  ersOpenArgs open;
  ersCloseArgs close;
  ersNameArgs name;
  ersDefineArgs define;
  ersValueArgs value;
  ersListArgs list;
};

struct Procedure {
  xdrproc_t decodeArguments;
  xdrproc_t encodeResult;
  void* (*handle)(Arguments& args);
};

void* nullProcedure(Arguments&) {
  static char nothing;
  return &nothing;
}

// With the handler as a template argument, each row gets a plain function of one common type. The
// cast works because a union shares its address with its members.
template <class Args, class Result, Result* (*handler)(Args*)>
void* call(Arguments& args) {
  return handler(reinterpret_cast<Args*>(&args));
}

#define ERS_PROCEDURE(Args, Result, handler) \
  { ersXdr(xdr_##Args), ersXdr(xdr_##Result), call<Args, Result, handler> }

// Indexed by procedure number.
const Procedure procedures[] = {
    {ersXdr(xdr_void), ersXdr(xdr_void), nullProcedure},
    ERS_PROCEDURE(ersOpenArgs, ersOpenResult, ersProcOpen),
    ERS_PROCEDURE(ersCloseArgs, ersStatus, ersProcClose),
    ERS_PROCEDURE(ersDefineArgs, ersStatus, ersProcDefine),
    ERS_PROCEDURE(ersNameArgs, ersStatus, ersProcDelete),
    ERS_PROCEDURE(ersNameArgs, ersValueResult, ersProcRead),
    ERS_PROCEDURE(ersValueArgs, ersStatus, ersProcWrite),
    ERS_PROCEDURE(ersNameArgs, ersStatus, ersProcInit),
    ERS_PROCEDURE(ersListArgs, ersNameListResult, ersProcList),
    ERS_PROCEDURE(ersListArgs, ersValueListResult, ersProcReadMany),
    ERS_PROCEDURE(ersValueArgs, ersStatus, ersProcWriteMany),
    ERS_PROCEDURE(ersNameArgs, ersStatus, ersProcInitMany),
    ERS_PROCEDURE(ersNameArgs, ersValueResult, ersProcRdAttr),
    ERS_PROCEDURE(ersValueArgs, ersStatus, ersProcWtAttr),
    ERS_PROCEDURE(ersNameArgs, ersStatus, ersProcDeleteMany),
    ERS_PROCEDURE(ersListArgs, ersValueListResult, ersProcRdAttrMany),
    ERS_PROCEDURE(ersValueArgs, ersStatus, ersProcWtAttrMany),
};
// Catches a missing or surplus row, but not two rows swapped: their order must be kept in step by
// hand.
static_assert(sizeof procedures / sizeof procedures[0] == ERS_WT_ATTR_MANY + 1);

}  // namespace

void ersDispatch(struct svc_req* request, SVCXPRT* transport) {
  if (request->rq_proc >= sizeof procedures / sizeof procedures[0]) {
    svcerr_noproc(transport);
    return;
  }
  const Procedure& procedure = procedures[request->rq_proc];
  Arguments args;
  // XDR decoders allocate where a pointer is null and freeing skips null ones, so stale stack
  // bytes would be written through or freed.
  std::memset(&args, 0, sizeof args);
  // The handler runs while the arguments of svc_sendreply are evaluated, so only after both checks
  // pass.
  if (!svc_getargs(transport, procedure.decodeArguments, reinterpret_cast<caddr_t>(&args)) ||
      !torva::rpc::decodedWithinDatagram(transport)) {
    svcerr_decode(transport);
  } else if (!svc_sendreply(transport, procedure.encodeResult,
                            reinterpret_cast<caddr_t>(procedure.handle(args)))) {
    svcerr_systemerr(transport);
  }
  // A record that failed to decode half-way is freed too: whatever it holds
  // was allocated by the decoder.
  if (!svc_freeargs(transport, procedure.decodeArguments, reinterpret_cast<caddr_t>(&args))) {
    std::fprintf(stderr, "unable to free arguments\n");
    std::exit(1);
  }
}
