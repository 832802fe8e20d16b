// ersctl: the registers of a running parameter server, from the shell.
//   ersctl <port> <resource> list <pattern>         names of the matching registers
//   ersctl <port> <resource> read <pattern>         their values (a name alone:
//                                                   its value, or its status)
//   ersctl <port> <resource> attr <name>            its attribute text
//   ersctl <port> <resource> write <name> <value>
//   ersctl <port> <resource> init <name>
// Exit status 0 when the server answered with status 0 (for read, to every
// register), else 1 (2 for usage).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ers_client.h"
#include "torva/number_argument.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: ersctl <port> <resource> list|read <pattern>\n"
               "       ersctl <port> <resource> attr <name>\n"
               "       ersctl <port> <resource> write <name> <value>\n"
               "       ersctl <port> <resource> init <name>\n");
  return 2;
}

int report(ers::Client& server, const char* what, int status) {
  if (status == 0) return 0;
  if (status == ers::kRpcFailed)
    std::fprintf(stderr, "ersctl: %s: %s\n", what, server.lastError().c_str());
  else
    std::fprintf(stderr, "ersctl: %s: status %d\n", what, status);
  return 1;
}

void showValue(const std::string& name, const std::string& value) {
  std::printf("%s = \"%s\"\n", name.c_str(), value.c_str());
}

// "list" shows names, "read" names and values. A register that could not
// be read shows its status in place of a value, and fails the command.
int showPage(ers::Client& server, const ers::Page& page, const std::string& command) {
  const bool values = command == "read";
  std::size_t unread = 0;
  for (const ers::Entry& e : page.entries) {
    if (!values)
      std::printf("%s\n", e.name.c_str());
    else if (e.status == 0)
      showValue(e.name, e.value);
    else {
      std::printf("%s: not read, status %d\n", e.name.c_str(), e.status);
      ++unread;
    }
  }
  if (page.status == 0 && unread > 0) {
    std::fprintf(stderr, "ersctl: read: %zu of %zu registers could not be read\n", unread, page.entries.size());
    return 1;
  }
  return report(server, command.c_str(), page.status);
}

bool isPattern(const std::string& name) { return name.find_first_of("*?[") != std::string::npos; }

// A name alone is read alone, so that its read's failure is the answer.
int read(ers::Client& server, const std::string& target) {
  if (isPattern(target)) return showPage(server, server.readAll(target), "read");
  ers::Reply value = server.read(target);
  if (value.status == 0) showValue(target, value.value);
  return report(server, "read", value.status);
}

int run(int argc, char** argv) {
  if (argc < 5) return usage();
  const int port = torva::portArgument(argv[1]);
  if (port == 0) return usage();
  ers::Client server(port, argv[2]);
  const std::string command = argv[3];
  const char* target = argv[4];
  if (command == "list" && argc == 5) return showPage(server, server.listAll(target), command);
  if (command == "read" && argc == 5) return read(server, target);
  if (command == "attr" && argc == 5) {
    ers::Reply attr = server.readAttr(target);
    if (attr.status == 0) std::printf("%s: %s\n", target, attr.value.c_str());
    return report(server, "attr", attr.status);
  }
  if (command == "write" && argc == 6) return report(server, "write", server.write(target, argv[5]));
  if (command == "init" && argc == 5) return report(server, "init", server.init(target));
  return usage();
}

// Names and values that never reached the file or pipe must not pass for
// success.
int outputWritten(int rc) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return rc;
  std::fprintf(stderr, "ersctl: cannot write standard output: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) { return outputWritten(run(argc, argv)); }
