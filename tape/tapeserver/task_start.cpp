/*
 * Starts the child processes for the configured devices and links. Both start functions walk a
 * table by index, build the argument list and go through start_task, which finds the program with
 * resolve_program and ends the server if it cannot be started. The pids are stored where the task
 * watch looks for them: in shared memory for drives, in the server state for links.
 */
#include "task_start.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tape/tape_log.h"
#include "tape/text_fields.h"
#include "torva/process.h"

namespace tape {

namespace {

// For log lines only: nothing is quoted, so an argument holding a space reads like two.
std::string joined(const std::string& program, const std::vector<std::string>& args) {
  std::string line = program;
  for (const auto& a : args) line += " " + a;
  return line;
}

// The failure text must hold exactly one %d, which takes the error code. Callers need no check of
// their own, because a failed start does not return.
pid_t start_task(const std::string& program, const std::vector<std::string>& args,
                 const char* failure) {
  std::error_code ec;
  pid_t pid = torva::spawnProcess(resolve_program(program), args, ec);
  if (pid < 0) fatal(1, format_text(failure, ec.value()));
  return pid;
}

}  // namespace

// For "Deck.exe" with PATH "/a::/b", it tries Deck.exe and then Deck in the server's own
// directory, in /a, in the current directory and in /b. A name with a slash is returned unchecked.
std::string resolve_program(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  // Configurations written for the original name the programs with ".exe".
  std::vector<std::string> names{program};
  constexpr std::string_view exe = ".exe";
  // The strict comparison keeps a program called just ".exe" from being shortened to an empty
  // name.
  if (program.size() > exe.size() && program.ends_with(exe))
    names.push_back(program.substr(0, program.size() - exe.size()));
  std::vector<std::string> directories{torva::programDirectory()};
  if (const char* path = std::getenv("PATH"))
    for (std::string_view rest = path;;) {
      std::size_t colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      directories.emplace_back(dir.empty() ? "." : dir);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  for (const std::string& dir : directories)
    for (const std::string& name : names) {
      std::string candidate = dir + "/" + name;
      struct stat st {};
      // Directories can pass the X_OK test as well, hence the check for a regular file.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
  // Found nowhere: the start fails naming the place it was looked for first.
  return directories.front() + "/" + program;
}

void start_drive_tasks(server_state& server) {
  for (int i = 0; i < TS_MAX_DEVICES; ++i) {
    device_entry& e = server.shm->devices[i];
    // The name length decides whether an entry is configured; the program field does not, as
    // unused entries carry the default program too.
    if (e.name_length <= 0) continue;
    std::string program = field_text(e.driver_program);
    std::vector<std::string> args{std::to_string(i), std::to_string(server.key), "(null)"};
    std::string name = field_text(e.device_name);
    log_format(LOG_INFO, "Driver process for %s using %s", name.c_str(),
               joined(program, args).c_str());
    std::string event = drive_event_name(i, server.key);
    bool existed = false;
    std::error_code ec;
    server.wake_events[i] = torva::Event::create(event, false, false, existed, ec);
    if (!server.wake_events[i])
      fatal(1, format_text("CreateEvent to %s failed %d - This must be fixed - exiting.",
                           event.c_str(), ec.value()));
    log_format(LOG_INFO, "Created event %s", event.c_str());
    pid_t pid = start_task(program, args, "Driver task returned %d - This must be fixed - exiting.");
    e.driver_pid = pid;
    log_format(LOG_INFO, "Driver process for %s has pid %d", name.c_str(), static_cast<int>(pid));
  }
}

void start_link_tasks(server_state& server) {
  for (int i = 0; i < TS_MAX_LINKS; ++i) {
    link_entry& link = server.links[i];
    if (!link.in_use) continue;
    // With server port 10300, link 2 is told to listen on 10402.
    std::vector<std::string> args{std::to_string(server.key), std::to_string(link_port(server.port, i)),
                                  std::to_string(link.stream_word), "(null)"};
    log_format(LOG_INFO, "Link task %d using %s", i, joined(link.program, args).c_str());
    link.pid = start_task(link.program, args, "Link task returned %d - This must be fixed - exiting.");
    bool existed = false;
    std::error_code ec;
    link.event = torva::Event::create(link_event_name(i, server.key), false, false, existed, ec);
    log_format(LOG_INFO, "Link task has pid %d", static_cast<int>(link.pid));
  }
}

}  // namespace tape
