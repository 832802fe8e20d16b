// PipeTask [shared-memory key [TCP port [stream]]]: the tape server's data
// entrance. Receives blocks over TCP and hands each to the tape server
// through its stream's record in the tape shared memory.
#include "link_server.h"
#include "tape/startup.h"
#include "tape/tape_log.h"
#include "tape/tape_shm.h"

using namespace tape;

int main(int argc, char** argv) {
  tie_to_parent();
  logger_init(TapeProgram::link);
  int key = argc > 1 ? number_argument(argv[1], "shared-memory key") : DEFAULT_TS_PORT;
  int port = argc > 2 ? number_argument(argv[2], "TCP port") : DEFAULT_TS_PORT;
  int stream = argc > 3 ? number_argument(argv[3], "stream") : 0;
  // Told, rather than listened on: a higher one would be cut to another port.
  if (port < 1 || port > 65535) fatal(1, format_text("TCP port %d is outside 1..65535 - exiting.", port));
  sig_init(key, false);
  log_startup(argc, argv);
  log_format(LOG_INFO, "Configuration: SHM key=%d, TCP port = %d, stream=%d", key, port, stream);
  tape_shm* shm = shm_attach(key);
  set_masks(shm->master.msg_logging_level, shm->master.msg_reporting_level);
  link_server(*shm, port).run();
}
