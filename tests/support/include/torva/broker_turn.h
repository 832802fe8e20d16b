// A client of the object broker that has taken its turn and keeps it: the
// broker gives a living client's turn to nobody else, however long it waits.
#pragma once

#include <sys/types.h>

namespace torva::testing {

// Forks a child that takes the turn of the current namespace's broker (its
// request semaphore) and then waits, living, until it is killed. Its pid
// once it holds the turn, or -1 when it could not take it within a minute.
pid_t forkTurnHolder();

}  // namespace torva::testing
