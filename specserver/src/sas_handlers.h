// One handler per procedure: each takes the decoded arguments and the
// request and returns its reply, which lives until the next request.
#pragma once

#include "sas_protocol_xdr.h"

sasAuthoriseResult* sasProcAuthorise(sasAuthoriseArgs* args, svc_req* request);
sasStatus* sasProcCreate(sasCreateArgs* args, svc_req* request);
sasStatus* sasProcDelete(sasNameArgs* args, svc_req* request);
sasLookupResult* sasProcLookup(sasNameArgs* args, svc_req* request);
sasStringResult* sasProcReadString(sasStringArgs* args, svc_req* request);
sasStatus* sasProcWriteString(sasWriteStringArgs* args, svc_req* request);
sasReadNamesResult* sasProcReadNames(sasReadNamesArgs* args, svc_req* request);
sasReadSpectrumResult* sasProcReadSpectrum(sasReadSpectrumArgs* args, svc_req* request);
sasWriteSpectrumResult* sasProcWriteSpectrum(sasWriteSpectrumArgs* args, svc_req* request);
sasStatus* sasProcArrayOptions(sasArrayOptionsArgs* args, svc_req* request);
sasStatus* sasProcUnauthorise(sasCapabilityArgs* args, svc_req* request);
sasErrorReportResult* sasProcErrorReport(sasCapabilityArgs* args, svc_req* request);
sasStatus* sasProcZeroSpectrum(sasArrayArgs* args, svc_req* request);

// 0 when the caller's host is listed in a host file (authorise only).
int sasAuthenticate(svc_req* request);
