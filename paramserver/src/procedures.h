// The handlers of the parameter server's RPC procedures. Each returns its
// reply record in static storage, valid until the next request.
#pragma once

#include "ers_protocol.h"

// The names a request may give as its resource: the server's resource name,
// and the host name as found now.
void ersSetIdentity(const char* resource);
bool ersCheckResource(const char* resource);
// The status of a failed operation: the low 16 bits of the code in errno.
ersStatus ersStatusFromErrno();

ersOpenResult* ersProcOpen(ersOpenArgs* args);
ersStatus* ersProcClose(ersCloseArgs* args);
ersStatus* ersProcDefine(ersDefineArgs* args);
ersStatus* ersProcDelete(ersNameArgs* args);
ersValueResult* ersProcRead(ersNameArgs* args);
ersStatus* ersProcWrite(ersValueArgs* args);
ersStatus* ersProcInit(ersNameArgs* args);
ersValueResult* ersProcRdAttr(ersNameArgs* args);
ersStatus* ersProcWtAttr(ersValueArgs* args);
ersStatus* ersProcWriteMany(ersValueArgs* args);
ersStatus* ersProcInitMany(ersNameArgs* args);
ersStatus* ersProcWtAttrMany(ersValueArgs* args);
ersStatus* ersProcDeleteMany(ersNameArgs* args);
ersNameListResult* ersProcList(ersListArgs* args);
ersValueListResult* ersProcReadMany(ersListArgs* args);
ersValueListResult* ersProcRdAttrMany(ersListArgs* args);

