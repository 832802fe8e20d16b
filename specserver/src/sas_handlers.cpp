/*
 * Turns decoded RPC arguments into calls on the spectrum operations and their results into
 * replies. Most handlers pass a lambda to serve, which traces the call, clears the error,
 * validates the capability, runs the operation and maps the error code to a wire status.
 * Authorise, unauthorise and error report do these steps themselves, and read spectrum checks the
 * reply size before joining the shared path. Replies are static because the caller uses them after
 * the handler returns; the next call of the same handler overwrites them, and several point at
 * data held elsewhere instead of copying it.
 */
#include "sas_handlers.h"

#include <rpc/auth_unix.h>

#include <array>
#include <cstring>
#include <string>

#include "sas_convert.h"
#include "sas_error.h"
#include "sas_names.h"
#include "sas_operations.h"
#include "sas_strings.h"
#include "sas_users.h"

// A read's reply carries the whole reply buffer at most.
static_assert(SAS_MAX_READ == SAS_READ_BUFFER);

namespace {

// The size comes from the token, since an array parameter carries no length of its own.
sasCapabilityToken token(const sasCapability capability) {
  sasCapabilityToken t;
  std::memcpy(t.data(), capability, t.size());
  return t;
}

// Drops the module half of the code: SAS_E_NOTSPECTRUM, 0x1010006, goes out as 6.
sasStatus wireStatus(uint32_t code) { return static_cast<sasStatus>(code & 0xFFFF); }

// The result type sets both the element count and the element type, so v must hold at least as
// many elements as Vector.
template <class Vector>
Vector axes(const sasAxisVector v) {
  Vector out;
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = static_cast<typename Vector::value_type>(v[k]);
  return out;
}

void traceProcedure(const svc_req* request, const char* what) {
  if (sasDebug(SAS_DEBUG_PROCEDURES)) sasPrintf("SAS procedure %d:\t%s\n", static_cast<int>(request->rq_proc), what);
}

// The steps every procedure but authorise shares, once its trace line is
// out: validation, the operation, the status and the user's message.
// errorCodeCounts makes an error code left set fail the request even when
// the operation succeeded.
template <class Operation>
sasStatus serveTraced(const sasCapability capability, const char* name, Operation operation,
                      bool errorCodeCounts = false) {
  // An error left by an earlier request would otherwise be taken for this one's, above all when
  // errorCodeCounts is set.
  sasClearError();
  sasStatus status = SAS_STATUS_OK;
  // A capability that fails validation ends the request here, and the operation is never run.
  if (sasValidate(token(capability)) != SAS_OK) {
    status = wireStatus(sasErrorCode());
  } else {
    if (sasDebug(SAS_DEBUG_STATUS)) sasPrintf("SAS: search path = %s\n", name);
    int rc = operation();
    // An operation that fails without setting a code is reported as SAS_E_SERVER, wire status 8;
    // otherwise its failure would go out as status 0.
    if (rc != SAS_OK || (errorCodeCounts && sasErrorCode() != SAS_E_NONE))
      status = wireStatus(sasErrorCode() != SAS_E_NONE ? sasErrorCode() : SAS_E_SERVER);
  }
  // Must come before anything clears the error, while the code and text still describe this
  // failure.
  if (status != SAS_STATUS_OK) sasSetUserError(name);
  if (sasDebug(SAS_DEBUG_STATUS)) sasPrintf("Returning status %d\n", static_cast<int>(status));
  return status;
}

// The trace line, then the shared steps.
template <class Operation>
sasStatus serve(const svc_req* request, const char* what, const sasCapability capability, const char* name,
                Operation operation, bool errorCodeCounts = false) {
  traceProcedure(request, what);
  return serveTraced(capability, name, operation, errorCodeCounts);
}

// Word 0 maps to the top bit: with only words 0 and 2 set, the mask is 0xA0000000. An eight-word
// group uses just the top eight bits, and count must not exceed 32.
uint32_t stringMask(const sasSpectrumHeader& h, const int32_t* words, int count) {
  uint32_t mask = 0;
  for (int k = 0; k < count; ++k)
    if (sasGet(h, words[k]) != SAS_UNSET) mask |= 1u << (31 - k);
  return mask;
}

// Numeric words go through sasGet, so the client gets the same values whichever byte order the
// header is held in. Unset words go out as 0xFFFFFFFF, and the times are copied as plain
// characters.
void fillHeaderInfo(const sasSpectrumHeader& h, sasHeaderInfo& info) {
  info.dimension = static_cast<u_int>(sasGet(h, h.dimension));
  std::memcpy(info.creation, h.creation, sizeof info.creation);
  std::memcpy(info.modification, h.modification, sizeof info.modification);
  for (int k = 0; k < SAS_MAX_DIMENSION; ++k) {
    info.base[k] = static_cast<u_int>(sasGet(h, h.base[k]));
    info.range[k] = static_cast<u_int>(sasGet(h, h.range[k]));
  }
  info.informationMask = stringMask(h, h.information, SAS_INFORMATION_STRINGS);
  info.annotationMask = stringMask(h, h.annotation, SAS_MAX_DIMENSION);
  info.calibrationMask = stringMask(h, h.calibration, SAS_MAX_DIMENSION);
  info.efficiencyMask = stringMask(h, h.efficiency, SAS_MAX_DIMENSION);
  for (int a = 0; a < 2; ++a) {
    info.array[a].layout = static_cast<u_int>(sasGet(h, h.array[a].layout));
    info.array[a].type = static_cast<u_int>(sasGet(h, h.array[a].type));
  }
  // The unset case needs its own branch: -1 plus a base of 512 would give 511, which looks like a
  // real offset. A pointer of 0 gives 512.
  int32_t pointer = sasGet(h, h.array[0].pointer);
  info.countOffset = pointer == SAS_UNSET ? 0xFFFFFFFFu
                                          : static_cast<u_int>(pointer + sasGet(h, h.countSpace.base));
}

}  // namespace

// Returns 0 only for an authorise request with Unix credentials whose machine name sasFindHost
// finds; any other procedure or credential flavour gives -1.
int sasAuthenticate(svc_req* request) {
  if (request->rq_proc != SAS_AUTHORISE) return -1;
  if (request->rq_cred.oa_flavor == AUTH_NULL) {
    if (sasDebug(SAS_DEBUG_AUTHENTICATION)) sasPrintf("SpectrumServer: Null authentication\n");
    return -1;
  }
  if (request->rq_cred.oa_flavor != AUTH_UNIX) return -1;
  if (sasDebug(SAS_DEBUG_AUTHENTICATION)) sasPrintf("SpectrumServer: Unix authentication\n");
  auto* credentials = reinterpret_cast<authunix_parms*>(request->rq_clntcred);
  // Missing credentials or a null machine name become an empty string, because std::string can't
  // be built from a null pointer.
  std::string machine = credentials && credentials->aup_machname ? credentials->aup_machname : "";
  std::string file = sasFindHost(machine);
  if (sasDebug(SAS_DEBUG_AUTHENTICATION)) {
    if (file.empty())
      sasPrintf("SpectrumServer: Remote system %s not found in hosts files.\n", machine.c_str());
    else
      sasPrintf("SpectrumServer: Remote system %s found in file %s.\n", machine.c_str(), file.c_str());
  }
  return file.empty() ? -1 : 0;
}

// Does not use serve, since the caller has no capability to validate until this procedure gives it
// one.
sasAuthoriseResult* sasProcAuthorise(sasAuthoriseArgs* args, svc_req* request) {
  static sasAuthoriseResult reply;
  traceProcedure(request, "authorise");
  sasClearError();
  // A host that isn't listed is not refused here; the result is passed on, and sasAuthorise makes
  // the decision together with the mode.
  bool listed = sasAuthenticate(request) == 0;
  sasCapabilityToken capability{};
  if (sasAuthorise(args->id ? args->id : "", args->note ? args->note : "", args->mode, listed, capability) == SAS_OK) {
    reply.status = SAS_STATUS_OK;
    std::memcpy(reply.sasAuthoriseResult_u.capability, capability.data(), capability.size());
  } else {
    reply.status = wireStatus(sasErrorCode());
  }
  if (sasDebug(SAS_DEBUG_STATUS)) sasPrintf("Returning status %d\n", static_cast<int>(reply.status));
  return &reply;
}

// The lambda runs inside serve, before this handler returns, so capturing the arguments by
// reference is enough. The other handlers rely on the same.
sasStatus* sasProcCreate(sasCreateArgs* a, svc_req* request) {
  static sasStatus reply;
  reply = serve(request, "create", a->capability, a->name, [&] {
    return sasCreateSpectrum(a->name, a->dimension, axes<sasAxisValues>(a->base), axes<sasAxisValues>(a->range),
                             static_cast<int32_t>(a->layout1), static_cast<int32_t>(a->type1),
                             static_cast<int32_t>(a->layout2), static_cast<int32_t>(a->type2));
  });
  return &reply;
}

sasStatus* sasProcDelete(sasNameArgs* a, svc_req* request) {
  static sasStatus reply;
  reply = serve(request, "delete", a->capability, a->name, [&] { return sasDeleteSpectrum(a->name); });
  return &reply;
}

sasLookupResult* sasProcLookup(sasNameArgs* a, svc_req* request) {
  static sasLookupResult reply;
  // The header part of the reply is written only on success. The dump comes before the fill and
  // reads the stored header, not the reply.
  reply.status = serve(request, "lookup", a->capability, a->name, [&] {
    const sasSpectrumNode* node = sasLookupSpectrum(a->name);
    if (node == nullptr) return SAS_ERROR;
    if (sasDebug(SAS_DEBUG_HEADER_DUMP)) sasDumpHeader(*node->header);
    fillHeaderInfo(*node->header, reply.sasLookupResult_u.header);
    return SAS_OK;
  });
  return &reply;
}

sasStringResult* sasProcReadString(sasStringArgs* a, svc_req* request) {
  static sasStringResult reply;
  reply.status = serve(request, "read string", a->capability, a->name, [&] {
    // The reply takes the address of the stored characters, not a copy, so they must stay
    // unchanged until the reply has been encoded. If the operation leaves text unset, the reply
    // has length 0.
    std::string_view text;
    int rc = sasReadString(a->name, a->type, a->number, text);
    reply.sasStringResult_u.text.text_len = static_cast<u_int>(text.size());
    reply.sasStringResult_u.text.text_val = const_cast<char*>(text.data());
    return rc;
  });
  return &reply;
}

sasStatus* sasProcWriteString(sasWriteStringArgs* a, svc_req* request) {
  static sasStatus reply;
  reply = serve(request, "write string", a->capability, a->name, [&] {
    // The text travels with its length, so it needs no terminator and may contain zero bytes.
    return sasWriteString(a->name, a->type, a->number, std::string_view(a->text.text_val, a->text.text_len));
  });
  return &reply;
}

sasReadNamesResult* sasProcReadNames(sasReadNamesArgs* a, svc_req* request) {
  static sasReadNamesResult reply;
  // The reply links to these entries after the handler returns, hence static. The loop below has
  // no bound of its own, so sasReadNames must list at most SAS_NAMES_PER_REPLY names.
  static sasNameEntry entries[SAS_NAMES_PER_REPLY];
  static std::vector<sasListedName> listed;
  reply.status = serve(request, "read names", a->capability, a->pattern, [&] {
    bool end = false;
    int rc = sasReadNames(a->pattern, listed, static_cast<int32_t>(a->size), end, a->cookie);
    sasNameList& list = reply.sasReadNamesResult_u.list;
    // The entries are chained into the linked list the reply type expects: three names give 0 to 1
    // to 2 to null, and no names give a null first.
    list.first = listed.empty() ? nullptr : &entries[0];
    list.end = end;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      // The names are the list of spectra's own, not copies.
      entries[i].name = const_cast<char*>(listed[i].name.data());
      entries[i].one = 1;
      entries[i].cookie = listed[i].cookie;
      entries[i].next = i + 1 < listed.size() ? &entries[i + 1] : nullptr;
    }
    return rc;
  });
  return &reply;
}

sasReadSpectrumResult* sasProcReadSpectrum(sasReadSpectrumArgs* a, svc_req* request) {
  static sasReadSpectrumResult reply;
  // Only the text is emptied here; the error code keeps its earlier value until the size check or
  // serveTraced sets it.
  sasSetErrorText("");
  traceProcedure(request, "read spectrum");
  // The reply's size is checked before the capability.
  if (sasCheckReadLength(a->name, a->type, a->count) != SAS_OK) {
    reply.status = wireStatus(sasErrorCode());
    sasSetUserError(a->name);
    return &reply;
  }
  // The trace line is already out, so this calls serveTraced; serve would print it twice.
  reply.status = serveTraced(a->capability, a->name, [&] {
    sasCountData& data = reply.sasReadSpectrumResult_u.data;
    const void* counts = sasReadSpectrum(a->name, a->array, a->offset, a->count, axes<sasWindowValues>(a->windowBase),
                                         axes<sasWindowValues>(a->windowSize), axes<sasWindowValues>(a->compression),
                                         a->type, data.value);
    if (counts == nullptr) return SAS_ERROR;
    // The length is in bytes, not counts: 100 counts of a 4-byte type give 400. sasCheckReadLength
    // has already accepted the same count and type.
    data.counts.counts_len = static_cast<u_int>(a->count * sasElementSize(static_cast<int>(a->type)));
    data.counts.counts_val = static_cast<char*>(const_cast<void*>(counts));
    return SAS_OK;
  });
  return &reply;
}

sasWriteSpectrumResult* sasProcWriteSpectrum(sasWriteSpectrumArgs* a, svc_req* request) {
  static sasWriteSpectrumResult reply;
  reply.status = serve(
      request, "write spectrum", a->capability, a->name,
      [&] {
        // The span covers the decoded argument buffer itself and is writable, so the operation can
        // change the counts without a copy. The final true makes an error code left set fail the
        // write even when the operation returns SAS_OK.
        std::span<uint8_t> data(reinterpret_cast<uint8_t*>(a->counts.counts_val), a->counts.counts_len);
        return sasWriteSpectrum(a->name, a->array, a->offset, a->count, axes<sasWindowValues>(a->windowBase),
                                axes<sasWindowValues>(a->windowSize), a->type, data, reply.sasWriteSpectrumResult_u.value);
      },
      true);
  return &reply;
}

sasStatus* sasProcArrayOptions(sasArrayOptionsArgs* a, svc_req* request) {
  static sasStatus reply;
  reply = serve(request, "array options", a->capability, a->name, [&] {
    return sasArrayOptions(a->name, a->array, static_cast<int32_t>(a->layout), static_cast<int32_t>(a->type));
  });
  return &reply;
}

// sasUnauthorise judges the capability itself, so there is no separate validation. No spectrum is
// involved, so the user's message gets an empty name.
sasStatus* sasProcUnauthorise(sasCapabilityArgs* a, svc_req* request) {
  static sasStatus reply;
  traceProcedure(request, "unauthorise");
  sasClearError();
  reply = sasUnauthorise(token(a->capability)) == SAS_OK ? SAS_STATUS_OK : wireStatus(sasErrorCode());
  if (reply != SAS_STATUS_OK) sasSetUserError("");
  if (sasDebug(SAS_DEBUG_STATUS)) sasPrintf("Returning status %d\n", static_cast<int>(reply));
  return &reply;
}

sasErrorReportResult* sasProcErrorReport(sasCapabilityArgs* a, svc_req* request) {
  static sasErrorReportResult reply;
  // Holds a copy of the message, so the pointer in the reply stays valid until the next error
  // report.
  static std::string text;
  traceProcedure(request, "error report");
  // Clears only the current error; the message to report is kept apart and fetched with
  // sasUserMessage. This handler does not call sasSetUserError, even when validation fails.
  sasClearError();
  if (sasValidate(token(a->capability)) == SAS_OK) {
    reply.status = SAS_STATUS_OK;
    text = sasUserMessage();
  } else {
    reply.status = wireStatus(sasErrorCode());
    text = "Capability Unknown";
  }
  reply.text = text.data();
  return &reply;
}

sasStatus* sasProcZeroSpectrum(sasArrayArgs* a, svc_req* request) {
  static sasStatus reply;
  // As with write spectrum, an error code left set fails the request even if the operation returns
  // SAS_OK.
  reply = serve(request, "zero spectrum", a->capability, a->name, [&] { return sasZeroSpectrum(a->name, a->array); },
                true);
  return &reply;
}
