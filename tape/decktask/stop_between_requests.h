// The drive task is stopped with SIGTERM: by the tape server when it ends,
// and by the system when the tape server dies. A stop that arrives while a
// request is in hand waits for it to finish, so no block is left half
// written on the disc or the tape; so does one that arrives while a file may
// be open, so the task can end the file on the tape before it goes. Otherwise
// the task ends at once.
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

// Whether the device may hold a file open between requests; set while a
// request is in hand.
void file_may_be_open(bool open);

// Whether a stop arrived that waits for the task: it ends at its next look.
bool stop_asked();

}  // namespace tape
