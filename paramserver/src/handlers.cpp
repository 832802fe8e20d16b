// The procedures on single registers and on every register matching a
// pattern.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <string>

#include "classes.h"
#include "database.h"
#include "match.h"
#include "procedures.h"

namespace {

std::string serverResource;
std::string hostName;

// The buffer a class's Read or RdAttr writes into.
char valueBuffer[ERS_VALUE_BUFFER];

// Any nonzero result is a failure: Write, WtAttr and Init report one with
// any nonzero value, not only a negative one.
ersStatus* reply(int result) {
  static ersStatus status;
  status = result != 0 ? ersStatusFromErrno() : ERS_ST_OK;
  return &status;
}

ersStatus* refused() {
  static ersStatus status;
  status = ERS_ST_RESOURCE;
  return &status;
}

// Texts from the wire: an empty one may arrive as a null pointer.
const char* text(const ersBytes& bytes) { return bytes.ersBytes_val ? bytes.ersBytes_val : ""; }
int length(const ersBytes& bytes) { return static_cast<int>(bytes.ersBytes_len); }

// Looks the register up, then reads its value or attributes.
ersValueResult* readOne(const ersNameArgs& args, int (*readAt)(int, char*)) {
  static ersValueResult result;
  result = {};
  if (!ersCheckResource(args.resource)) {
    result.status = ERS_ST_RESOURCE;
    return &result;
  }
  int index = ersDbFind(args.name);
  int size = index < 0 ? -1 : readAt(index, valueBuffer);
  if (size > ERS_MAX_TEXT) {
    // More than a reply can carry: this request fails, not the transport.
    size = -1;
    errno = ERS_E_CLASSCALL;
  }
  if (size < 0) {
    result.status = ersStatusFromErrno();
    return &result;
  }
  result.status = ERS_ST_OK;
  result.ersValueResult_u.value.ersBytes_len = static_cast<u_int>(size);
  result.ersValueResult_u.value.ersBytes_val = valueBuffer;
  return &result;
}

ersStatus* writeOne(const ersValueArgs& args, int (*writeAt)(int, const char*, int)) {
  if (!ersCheckResource(args.resource)) return refused();
  int index = ersDbFind(args.name);
  return reply(index < 0 ? -1 : writeAt(index, text(args.value), length(args.value)));
}

// Calls `call` on each register whose name matches, in sorted order; call
// returns the index the scan goes on from. The scan goes on by index, so it
// survives a class call that changes the database; single failures are
// ignored.
template <class Call>
ersStatus* forEachMatch(const char* resource, const char* pattern, Call call) {
  if (!ersCheckResource(resource)) return refused();
  ersPattern compiled(pattern ? pattern : "");
  int index = ersDbMatch(compiled, 0, INT_MAX);
  while (index >= 0) index = ersDbMatch(compiled, call(index), INT_MAX);
  return reply(0);
}

}  // namespace

void ersSetIdentity(const char* resource) {
  serverResource = resource ? resource : "";
  char name[257] = {};
  hostName = ::gethostname(name, sizeof name - 1) == 0 ? name : "";
}

bool ersCheckResource(const char* resource) {
  return resource && (serverResource == resource || (!hostName.empty() && hostName == resource));
}

ersStatus ersStatusFromErrno() {
  int code = errno;
  int low = code & 0xFFFF;
  // A failure must never read as success, nor carry another module's number.
  if ((code >> 16) != ERS_E_MODULE || low == 0) return ERS_ST_CLASSCALL;
  return static_cast<ersStatus>(low);
}

ersOpenResult* ersProcOpen(ersOpenArgs* args) {
  static ersOpenResult result;
  result = {};
  if (!ersCheckResource(args->resource)) {
    result.status = ERS_ST_RESOURCE;
    return &result;
  }
  result.status = ERS_ST_OK;
  auto now = static_cast<std::uint32_t>(std::time(nullptr));
  for (int i = 0; i < 4; ++i) result.ersOpenResult_u.handle[i] = static_cast<char>(now >> (8 * i));
  return &result;
}

ersStatus* ersProcClose(ersCloseArgs* args) { return ersCheckResource(args->resource) ? reply(0) : refused(); }

ersStatus* ersProcDefine(ersDefineArgs* args) {
  if (!ersCheckResource(args->resource)) return refused();
  return reply(ersDbDefine(args->name, args->classSpec));
}

ersStatus* ersProcDelete(ersNameArgs* args) {
  if (!ersCheckResource(args->resource)) return refused();
  return reply(ersDbDelete(args->name));
}

ersValueResult* ersProcRead(ersNameArgs* args) { return readOne(*args, ersRegRead); }
ersValueResult* ersProcRdAttr(ersNameArgs* args) { return readOne(*args, ersRegRdAttr); }
ersStatus* ersProcWrite(ersValueArgs* args) { return writeOne(*args, ersRegWrite); }
ersStatus* ersProcWtAttr(ersValueArgs* args) { return writeOne(*args, ersRegWtAttr); }

ersStatus* ersProcInit(ersNameArgs* args) {
  if (!ersCheckResource(args->resource)) return refused();
  int index = ersDbFind(args->name);
  return reply(index < 0 ? -1 : ersRegInit(index));
}

ersStatus* ersProcWriteMany(ersValueArgs* args) {
  return forEachMatch(args->resource, args->name, [args](int i) {
    ersRegWrite(i, text(args->value), length(args->value));
    return i + 1;
  });
}

ersStatus* ersProcWtAttrMany(ersValueArgs* args) {
  return forEachMatch(args->resource, args->name, [args](int i) {
    ersRegWtAttr(i, text(args->value), length(args->value));
    return i + 1;
  });
}

ersStatus* ersProcInitMany(ersNameArgs* args) {
  return forEachMatch(args->resource, args->name, [](int i) {
    ersRegInit(i);
    return i + 1;
  });
}

ersStatus* ersProcDeleteMany(ersNameArgs* args) {
  // After a deletion the next register has moved into this index.
  return forEachMatch(args->resource, args->name, [](int i) {
    ersDbDelete(ersDbName(i));
    return i;
  });
}
