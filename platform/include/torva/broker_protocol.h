// The object broker's request area. A client takes its turn (the semaphore
// "SharedObjectSemaphore"), writes a request into "SharedObjectRequest",
// marks it with its pid and sets "SharedObjectEvent"; the broker takes the
// request, creates the object, fills in the result, marks it with the
// client's pid and sets "SharedObjectReply"; the client takes the result and
// marks itself done. Only then does the broker give the turn back, or once
// the client has ended: a living client keeps its turn however long it
// takes. The marks keep each request and each reply its own client's (a
// client that took the turn over from one that ended may be writing while
// the broker looks, and a reply meant for the ended one may still come), and
// they tell a broker started anew how far the turn it finds taken has got.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torva::broker {

inline constexpr const char* kRequestMemory = "SharedObjectRequest";
inline constexpr const char* kRequestSemaphore = "SharedObjectSemaphore";
inline constexpr const char* kRequestEvent = "SharedObjectEvent";
inline constexpr const char* kReplyEvent = "SharedObjectReply";
// Held by the broker for its whole life: request objects without it are stale.
inline constexpr const char* kLivenessGuard = "SharedObjectBroker";

enum RequestType : std::int32_t {
  kCreateMemory = 2,
  kCreateSemaphore = 3,
};

inline constexpr std::size_t kRequestAreaSize = 4096;

struct Request {
  std::int32_t type;
  std::uint32_t result;  // 0 from the client; nonzero from the broker on success
  std::int32_t value;    // size in bytes, or the semaphore's initial count
  char name[kRequestAreaSize - 20];  // NUL-terminated within the name
  std::int32_t asker;     // the pid whose whole request stands above; -pid once the broker took
                          // it, 0 once the broker gave the turn back
  std::int32_t answered;  // the pid whose result stands in result; -pid once that client is done
};

static_assert(sizeof(Request) == kRequestAreaSize);
static_assert(offsetof(Request, type) == 0);
static_assert(offsetof(Request, result) == 4);
static_assert(offsetof(Request, value) == 8);
static_assert(offsetof(Request, name) == 12);
static_assert(offsetof(Request, asker) == kRequestAreaSize - 8);
static_assert(offsetof(Request, answered) == kRequestAreaSize - 4);

}  // namespace torva::broker
