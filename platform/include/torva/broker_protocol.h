// The object broker's request area: one client at a time (serialised by
// "SharedObjectSemaphore") writes a request into "SharedObjectRequest", sets
// "SharedObjectEvent" and waits for "SharedObjectReply"; the broker creates the
// object and fills in the result; the client takes it and clears `type`; then
// the broker releases the semaphore for the next client.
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
  char name[kRequestAreaSize - 12];  // NUL-terminated within the area
};

static_assert(sizeof(Request) == kRequestAreaSize);
static_assert(offsetof(Request, type) == 0);
static_assert(offsetof(Request, result) == 4);
static_assert(offsetof(Request, value) == 8);
static_assert(offsetof(Request, name) == 12);

}  // namespace torva::broker
