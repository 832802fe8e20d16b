// Steps the RPC handlers share: the capability check and the traces.
#pragma once

#include <algorithm>
#include <cstring>

#include "server_state.h"
#include "tape/tape_log.h"
#include "ts_protocol.h"

namespace tape {

inline ts_capability_words capability_of(const ts_capability capability) {
  ts_capability_words words;
  std::memcpy(words.word, capability, sizeof words.word);
  return words;
}

// Whether an entry of the table equals the capability.
inline bool issued(const server_state& s, const ts_capability_words& capability) {
  return std::find(s.capabilities.begin(), s.capabilities.end(), capability) != s.capabilities.end();
}

// The capability must equal an entry in use; an all-zero one never does.
inline bool check_capability(const server_state& s, const ts_capability capability) {
  ts_capability_words words = capability_of(capability);
  return words.in_use() && issued(s, words);
}

// Traces "<what> returning status <n>." (with "(<tag>) " before the number
// when tag is not 0) and gives the status back.
inline ts_status traced(const char* what, ts_status status, int tag = 0) {
  if (tag)
    log_format(LOG_TRACE, "%s returning status (%d) %d.", what, tag, static_cast<int>(status));
  else
    log_format(LOG_TRACE, "%s returning status %d.", what, static_cast<int>(status));
  return status;
}

inline bool valid_stream(int stream) { return stream >= 1 && stream <= TS_MAX_STREAMS; }

}  // namespace tape
