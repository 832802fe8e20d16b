// Attaching to the tape shared memory and the named events through which the
// tape programs wake each other, and how the tasks follow each other's lives.
// The events carry the shared-memory key in their names, so two tape servers
// with different keys never take each other's wake-ups.
#pragma once

#include <sys/types.h>

#include <string>

#include "tape/shm_layout.h"
#include "torva/sync.h"

namespace tape {

constexpr int DEFAULT_TS_PORT = 10205;

std::string shm_name(int key);
std::string master_event_name(int key);
std::string drive_event_name(int index, int key);
std::string link_event_name(int index, int key);

// Creates or opens "SHM_<key>" (the first caller creates it) and maps it
// whole; any failure ends the process with exit code 1.
tape_shm* shm_attach(int key);

// The tape server creates the master event, the tasks open it; failure ends
// the process with exit code 1.
torva::Event& sig_init(int key, bool create);

// Tasks: sets the master event.
int wakeup_master();
// Tasks: sets the master event without a trace line, for what happens per block.
void notify_master();

// The tape server names itself to the tasks it starts in this variable.
constexpr const char* TAPE_SERVER_PID_VARIABLE = "TORVA_TAPE_SERVER_PID";

// Tasks: end together with the process that started them, so tasks of a
// server that died never linger on its shared memory and events.
void tie_to_parent();

// Whether the process (pid > 0) exists; one of another user counts.
bool process_alive(pid_t pid);

}  // namespace tape
