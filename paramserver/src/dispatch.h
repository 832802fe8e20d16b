// The service routine registered for the parameter server's RPC program.
#pragma once

#include <rpc/rpc.h>

void ersDispatch(struct svc_req* request, SVCXPRT* transport);

