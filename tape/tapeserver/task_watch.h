// Noticing drive and data link tasks that have ended (the tape server never
// restarts them): each is logged once; an ended drive task's drive is marked
// failed with a message its client sees, and no block goes to it any more; a
// stream slot an ended data link left claimed is freed for the others; and
// the answer cells of any data link that has ended, whoever started it, are
// given up, each freed once nothing can answer into it.
#pragma once

#include "server_state.h"

namespace tape {

bool drive_task_alive(const server_state& server, int d);

// Drive d's task has ended: logged and marked once.
void drive_task_ended(server_state& server, int d);

// Looks at every task, at most a few times a second (the data path's thread).
void watch_tasks(server_state& server);

}  // namespace tape
