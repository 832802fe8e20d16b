/*
 * Maps the shared memory, opens the master event and ties a task's life to its server. The mapping
 * and the event are kept in process-wide objects, so sig_init has to run before notify_master or
 * wakeup_master. Failures to attach or open end the process through fatal.
 */
#include "tape/tape_shm.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "tape/tape_log.h"
#include "torva/shared_memory.h"

namespace tape {

namespace {
torva::SharedMemory memory;
torva::Event masterEvent;
}  // namespace

std::string shm_name(int key) { return format_text("SHM_%d", key); }
std::string master_event_name(int key) { return format_text("TSMasterEvent_%d", key); }
std::string drive_event_name(int index, int key) {
  return format_text("DeckTaskEvent%d_%d", index, key);
}
std::string link_event_name(int index, int key) {
  return format_text("PipeTaskEvent%d_%d", index, key);
}

tape_shm* shm_attach(int key) {
  std::string name = shm_name(key);
  bool existed = false;
  std::error_code ec;
  memory = torva::SharedMemory::create(name, TS_SHM_SIZE, existed, ec);
  // An object that already existed may be smaller than the layout; it is refused here, before the
  // cast to tape_shm would let accesses run past its end.
  if (!ec && memory.size() < TS_SHM_SIZE) ec = std::make_error_code(std::errc::invalid_argument);
  if (ec)
    fatal(1, format_text("CreateFileMapping failed %d - This must be fixed - exiting.", ec.value()));
  log_format(LOG_INFO, "File mapped object %s of size %d created", name.c_str(),
             static_cast<int>(TS_SHM_SIZE));
  log_format(LOG_INFO, "Shared memory ID is %x", static_cast<unsigned>(key));
  void* base = memory.map(ec);
  if (!base)
    fatal(1, format_text("MapViewOfFile failed %d - This must be fixed - exiting.", ec.value()));
  log_format(LOG_INFO, "Shared memory segment located at address %lx.",
             static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(base)));
  return static_cast<tape_shm*>(base);
}

torva::Event& sig_init(int key, bool create) {
  std::error_code ec;
  if (create) {
    bool existed = false;
    masterEvent = torva::Event::create(master_event_name(key), false, false, existed, ec);
  } else {
    masterEvent = torva::Event::open(master_event_name(key), ec);
  }
  if (!masterEvent)
    fatal(1, format_text("sig_init failed %d - This must be fixed - exiting.", ec.value()));
  return masterEvent;
}

void notify_master() { masterEvent.set(); }

int wakeup_master() {
  notify_master();
  log_trace("wakeup_master set event MasterEvent");
  return 0;
}

void tie_to_parent() {
  // A task started by the tape server knows its parent from the environment,
  // so a server that ended before the task got here is noticed too.
  pid_t parent = ::getppid();
  // When the variable is unset or empty, the parent found by getppid stands.
  if (const char* server = std::getenv(TAPE_SERVER_PID_VARIABLE); server && *server)
    parent = static_cast<pid_t>(std::atoi(server));
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Checked after prctl, because the death signal covers only a parent that ends later. If server
  // 500 has already gone, getppid no longer returns 500 and the task ends here.
  if (::getppid() != parent) std::_Exit(1);
}

// Signal 0 only probes. Zero and negative ids are ruled out first, as kill would take them for
// process groups. A process that has ended but is not yet waited for still counts as alive.
bool process_alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace tape
