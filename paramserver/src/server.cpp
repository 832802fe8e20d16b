#include "server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "classes.h"
#include "database.h"
#include "dispatch.h"
#include "errors.h"
#include "ers_protocol.h"
#include "procedures.h"
#include "torva/msglink.h"
#include "torva/number_argument.h"
#include "torva/process.h"
#include "torva/rpc_service.h"
#include "torva/base_directory.h"

namespace {

constexpr const char* kUsage =
    "[<port | index>] <resource> [<config file>] [<config table>] [<hardware resource>]\n"
    "\ta port number less than 10 is added to the default port number (10220)";

// Whether the argument is the port or index rather than the resource: it
// starts as a number does (a digit, or a sign and a digit).
bool startsAsNumber(const char* text) {
  if (*text == '+' || *text == '-') ++text;
  return std::isdigit(static_cast<unsigned char>(*text)) != 0;
}

// A start-up failure: to the logger at level 8 and, with a newline, to
// standard output. False, for the caller to answer.
bool failure(const char* text) {
  ersLog(8, text);
  std::printf("%s\n", text);
  return false;
}

// The operator names a config table by a path from the folder the server
// was started in, not from TORVABASE, where it runs: a relative one is made
// whole before the server moves there, into path (table then points at it).
// False after saying why when that folder cannot be told.
bool fromStartFolder(const char*& table, std::string& path) {
  if (!table || !std::strchr(table, '/') || table[0] == '/') return true;
  std::error_code ec;
  path = std::filesystem::absolute(table, ec).string();
  if (ec) {
    const std::string text =
        "Param Server Failed : couldn't find config table " + std::string(table) + ": " + ec.message();
    return failure(text.c_str());
  }
  table = path.c_str();
  return true;
}

// Closes the socket when serving ends before the transport owns it.
struct SocketCloser {
  int fd;
  ~SocketCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool ersParseCommandLine(int argc, char** argv, ersCommandLine& line) {
  int i = 1;
  if (i < argc && std::strcmp(argv[i], "-f") == 0) ++i;
  if (i >= argc) return false;
  int port = ERS_DEFAULT_PORT;
  if (startsAsNumber(argv[i])) {
    // Decimal, 0x hexadecimal or 0 octal, and nothing after it: "3x" or
    // "70000" is a slip to be told, not a port to serve on.
    const auto value = torva::portOrIndexArgument(argv[i], 0);
    if (!value || ++i >= argc) return false;
    port = *value <= 9 ? ERS_DEFAULT_PORT + *value : *value;
  }
  line.port = port;
  line.resource = argv[i++];
  line.configFile = i < argc ? argv[i++] : nullptr;
  line.configTable = i < argc ? argv[i++] : nullptr;
  line.hardwareResource = i < argc ? argv[i++] : nullptr;
  return true;
}

int ersInit(const ersCommandLine& line) {
  ersConfig = line.configFile;
  HdwreResource = line.hardwareResource;
  ersSetConfigTable(line.configTable);
  ersSetIdentity(line.resource);
  ersClassReset();
  // Without its configuration class the server would serve an empty
  // database as if it had been configured.
  if (ersDbDefine("config", "config") != 0) {
    const std::string text = "Param Server Failed : couldn't load config class from " +
                             std::string(line.configTable ? line.configTable : "config");
    failure(text.c_str());
    return -1;
  }
  if (ersRegInit(ersDbFind("config")) != 0) {
    failure("Param Server Failed : couldn't init config register");
    return -1;
  }
  return 0;
}

bool ersServe(const ersCommandLine& line) {
  SocketCloser socket{::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)};
  if (socket.fd < 0) return failure("Param Server Failed : socket creation problem");
  int sendBuffer = 8192;
  if (::setsockopt(socket.fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer) != 0)
    return failure("Param Server Failed : couldn't resize socket buffer");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<std::uint16_t>(line.port));
  if (::bind(socket.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ersLog(8, "Param Server Failed : couldn't bind to udp port");
    std::perror("Param server : couldn't bind to udp port");
    return false;
  }
  socklen_t size = sizeof address;
  if (::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return failure("Param Server Failed : cannot getsockname");
  SVCXPRT* transport = torva::rpc::udpTransport(socket.fd);
  if (!transport) {
    char text[128];
    std::snprintf(text, sizeof text, "Param Server Failed : couldn't create a UDP RPC server. Errno = 0x%x", errno);
    return failure(text);
  }
  size = sizeof address;
  if (::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return failure("Param Server Failed : cannot getsockname after svcudp_create");
  const int served = socket.fd;
  socket.fd = -1;  // the transport owns it now
  const rpcprog_t program = ERS_PROGRAM_BASE + line.port % 1000;
  if (!svc_register(transport, program, ERS_VERSION, ersDispatch, 0))
    return failure("Param Server Failed : couldn't register program");
  std::string installed = "Param Server \"" + std::string(line.resource) + "\" installed on port " +
                          std::to_string(line.port);
  ersLog(3, installed.c_str());
  std::printf("%s\n", installed.c_str());
  if (!torva::rpc::serveUntilStopped(served)) return failure("Param Server Failed : svc_run returned");
  return true;
}

int ersMain(int argc, char** argv) {
  // Tests and operators follow the output through pipes and files.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ersCommandLine line;
  if (!ersParseCommandLine(argc, argv, line)) {
    std::printf("Usage:\t%s %s\n", argv[0], kUsage);
    return 1;
  }
  // Keyed on the port itself: an index and the port it selects are one server.
  bool alreadyRunning = false;
  std::error_code ec;
  torva::InstanceGuard guard =
      torva::InstanceGuard::acquire("ParamServer" + std::to_string(line.port), alreadyRunning, ec);
  if (alreadyRunning) {
    std::printf("ParamServer%d memory object already exists - is another copy of the server already running?\n",
                line.port);
    return 1;
  }
  if (!guard.valid()) {
    std::printf("ParamServer%d memory object cannot be created: %s\n", line.port, ec.message().c_str());
    return 1;
  }
  std::string configTable;
  if (!fromStartFolder(line.configTable, configTable)) return 1;
  torva::anchorBaseDirectory();
  // Without its base directory the server runs on where it was started.
  if (::chdir(torva::baseDirectory().c_str()) != 0) errno = 0;
  if (msgInitialise(0) == -1) std::printf("Message Logging Initialisation Failed.\n");
  // A server that does not serve must not end as a success: scripts and
  // supervisors see only the exit code.
  if (ersInit(line) != 0) return 1;
  return ersServe(line) ? 0 : 1;
}
