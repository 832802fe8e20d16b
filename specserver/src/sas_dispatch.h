// The spectrum access protocol's dispatcher and its service loop.
#pragma once

#include <rpc/rpc.h>

#include "sas_protocol_xdr.h"

// The service routine registered for SAS_PROGRAM version SAS_VERSION.
void sasDispatch(struct svc_req* request, SVCXPRT* transport);
