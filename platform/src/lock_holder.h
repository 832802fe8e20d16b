// Who holds a semaphore used as a lock, in the 32 bits its record keeps for
// it, and whether that process still lives. The bits hold the pid (no Linux
// pid is wider than 22 bits) and, above it, a 10-bit tag of the process's
// start time (1-1023; 0 where it could not be read), so that a pid the
// system has since given to another process does not pass for the holder.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>

namespace torva::lock_holder {

using Identity = std::uint32_t;

// The calling process (a forked child is a process of its own).
Identity self();
pid_t pidOf(Identity holder);
// True once the process is gone: no process has its pid, the one that has it
// started at another time, or it has ended and waits to be reaped.
bool ended(Identity holder);

// Tells the system's logger (and standard error) that the lock named object
// was taken over from its ended holder.
void reportTakeOver(std::string_view object, Identity ended);

}  // namespace torva::lock_holder
