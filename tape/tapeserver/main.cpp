// tapeserver [UDP port [shared-memory key]]: the recorder's RPC server. It
// binds its port and reads its configuration and capabilities, and only then
// lays out the tape shared memory and starts the drive and data link tasks;
// it serves clients until it is stopped (SIGTERM or SIGINT: exit code 0,
// tasks ended, nothing left in shared memory) or fails.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "capabilities.h"
#include "command_line.h"
#include "configuration.h"
#include "rpc_server.h"
#include "tape/answer_cells.h"
#include "tape/flags.h"
#include "tape/startup.h"
#include "tape/tape_log.h"
#include "tape/tape_shm.h"
#include "task_start.h"
#include "torva/process.h"
#include "torva/rpc_service.h"

using namespace tape;

namespace {

void lay_out(tape_shm& shm) {
  std::memset(shm.devices, 0, sizeof shm.devices);
  std::memset(shm.drives, 0, sizeof shm.drives);
  std::memset(shm.streams, 0, sizeof shm.streams);
  clear_answer_board(shm);
  std::memset(&shm.sleepers, 0, sizeof shm.sleepers);
}

configuration read_configuration_file(server_state& server) {
  server.config_directory = configuration_directory(server.port);
  std::string path = server.config_directory + "/TS_configuration";
  log_format(LOG_INFO, "Configuration file used - %s", path.c_str());
  std::ifstream file(path);
  if (!file)
    fatal(1, format_text("Unable to read configuration file %s - This must be fixed - exiting.",
                         path.c_str()));
  configuration config;
  std::string error;
  if (!read_configuration(file, config, error))
    fatal(1, format_text("Configuration file %s: %s - This must be fixed - exiting.", path.c_str(),
                         error.c_str()));
  return config;
}

void list_configuration(const server_state& server, const configuration& config) {
  for (std::size_t i = 0; i < config.devices.size(); ++i) {
    const device_entry& e = server.shm->devices[i];
    if (e.name_length > 0)
      log_format(LOG_INFO, "Using device %s %s %s", e.device_type, e.device_name, e.driver_program);
  }
  for (const auto& link : server.links)
    if (link.in_use) log_format(LOG_INFO, "Data link %s", link.program.c_str());
  const server_settings& s = config.settings;
  log_format(LOG_INFO, "Message reporting level = 0x%x", static_cast<unsigned>(s.reporting_mask));
  log_format(LOG_INFO, "Message logging level = 0x%x", static_cast<unsigned>(s.logging_mask));
  log_format(LOG_INFO, "File device path base = %s", s.file_path_base.c_str());
  log_format(LOG_INFO, "Data buffer size = %d", s.data_buffer_size);
  log_format(LOG_INFO, "Tape block size = %d", s.tape_block_size);
}

// The tasks hold the shared memory and the events too: they go first, so the
// server, releasing last, leaves nothing behind.
void stop_tasks(const server_state& server) {
  std::vector<pid_t> tasks;
  for (const device_entry& e : server.shm->devices)
    if (e.driver_pid > 0) tasks.push_back(e.driver_pid);
  for (const auto& link : server.links)
    if (link.in_use && link.pid > 0) tasks.push_back(link.pid);
  for (pid_t pid : tasks) ::kill(pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (pid_t pid : tasks) {
    while (process_alive(pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (process_alive(pid)) ::kill(pid, SIGKILL);
  }
}

// One tape server per key, which names its shared memory, events and tasks,
// and per port: a second copy would lay out the running one's memory and
// wake its drive tasks, or fail to bind only once it had tasks of its own.
// Taken before anything is touched; a second copy says which server runs
// there and ends.
std::vector<torva::InstanceGuard> take_guards(int port, int key) {
  const struct {
    std::string name, running;
  } wanted[] = {
      {format_text("TapeServerKey%d", key),
       format_text("A tape server with shared-memory key %d (SHM_%d) is running already", key, key)},
      {format_text("TapeServerPort%d", port),
       format_text("A tape server is running already on UDP port %d", port)},
  };
  std::vector<torva::InstanceGuard> guards;
  for (const auto& w : wanted) {
    bool running = false;
    std::error_code ec;
    torva::InstanceGuard guard = torva::InstanceGuard::acquire(w.name, running, ec);
    if (running) fatal(1, w.running + " - exiting.");
    if (!guard.valid())
      fatal(1, format_text("The guard %s cannot be taken: %s - exiting.", w.name.c_str(),
                           ec.message().c_str()));
    guards.push_back(std::move(guard));
  }
  return guards;
}

}  // namespace

int main(int argc, char** argv) {
  // Children are reaped by the system; a task's death is seen with process_alive.
  ::signal(SIGCHLD, SIG_IGN);
  // Before the data path thread starts, so only the service loop takes them.
  torva::rpc::blockStopSignals();
  static server_state server;
  logger_init(TapeProgram::server);
  // The guards and every shared object are named by the port and the key.
  if (!read_command_line(argc, argv, server.port, server.key)) return 1;
  log_startup(argc, argv);
  log_format(LOG_INFO, "Configuration: UDP port = %d, SHM object=SHM_%d.", server.port, server.key);
  // Held until the server has ended its tasks.
  const std::vector<torva::InstanceGuard> guards = take_guards(server.port, server.key);

  // What can fail for a reason of its own (the port, the configuration, the
  // capabilities file) comes before anything is made in shared memory.
  const int sock = open_rpc_socket(server.port);
  configuration config = read_configuration_file(server);
  server.settings = config.settings;
  server.capabilities = {};
  restore_capabilities(capabilities_path(server.config_directory), server.capabilities);

  torva::Event& master = sig_init(server.key, true);
  server.shm = shm_attach(server.key);
  lay_out(*server.shm);
  fill_device_table(*server.shm, config);
  for (std::size_t i = 0; i < config.links.size(); ++i) {
    server.links[i].in_use = true;
    server.links[i].program = config.links[i];
  }
  list_configuration(server, config);
  log_text(LOG_INFO, "Master global area initialised.");

  master_area& m = server.shm->master;
  m.master_pid = static_cast<std::int32_t>(::getpid());
  m.msg_logging_level = config.settings.logging_mask;
  m.msg_reporting_level = config.settings.reporting_mask;
  m.data_buffer_size = config.settings.data_buffer_size;
  m.tape_block_size = config.settings.tape_block_size;
  m.disc_file_size = config.settings.disc_file_size;
  publish_word(m.ts_state, TS_HALTED);
  set_masks(config.settings.logging_mask, config.settings.reporting_mask);

  ::setenv(TAPE_SERVER_PID_VARIABLE, std::to_string(::getpid()).c_str(), 1);
  start_drive_tasks(server);
  start_link_tasks(server);
  start_rpc_server(server, master, sock);
  log_text(LOG_INFO, "Stopping: ending the drive and data link tasks.");
  stop_tasks(server);
  return 0;
}
