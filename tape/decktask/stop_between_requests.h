// The drive task is stopped with SIGTERM: by the tape server when it ends,
// and by the system when the tape server dies. A stop that arrives while a
// request is in hand waits for it to finish, so no block is left half
// written on the disc or the tape; between requests the task ends at once.
#pragma once

namespace tape {

// Installs the SIGTERM handler; call once, before the first request.
void stop_between_requests();

// Marks a request in hand for its lifetime.
class request_in_hand {
 public:
  request_in_hand();
  ~request_in_hand();
  request_in_hand(const request_in_hand&) = delete;
  request_in_hand& operator=(const request_in_hand&) = delete;
};

// Whether a stop arrived during the last request: the task ends now.
bool stop_asked();

}  // namespace tape
