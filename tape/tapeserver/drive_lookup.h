// Finding a client's drive record and waking its drive task.
#pragma once

#include <cstdint>

#include "server_state.h"

namespace tape {

// The first drive record (index order) in use by the client, or -1.
int check_clientID(const server_state& server, std::int32_t client_id);

// Whether a drive record in use was allocated under the capability.
bool capability_holds_drive(const server_state& server, const ts_capability_words& capability);

// Sets the wake-up event of the drive task behind drive record d; 0, or -1
// with the system error code in error (ESRCH once the task has ended).
int wakeup_driver(server_state& server, int d, int& error);

}  // namespace tape
