/*
 * Starts the spectrum server process and runs it until it is stopped. The command line is parsed
 * into a sasCommandLine, which decides between printing usage, printing the banner and serving.
 * Serving takes the instance guard, contacts the message logger, opens the capabilities and the
 * spectrum directory, and only then binds the UDP socket and registers sasDispatch, so no request
 * can arrive before the spectra are ready. Set-up failures are printed on standard output as well
 * as reported through the error functions.
 */
#include "sas_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sas_directory.h"
#include "sas_dispatch.h"
#include "sas_error.h"
#include "sas_users.h"
#include "torva/msglink.h"
#include "torva/number_argument.h"
#include "torva/process.h"
#include "torva/rpc_service.h"

namespace {

// Reads decimal, or hexadecimal after 0x: "0x1F" gives 31 and "12abc" gives 12. "0x" alone has no
// digits and gives 1, while a plain "0" is a readable value and leaves tracing off.
uint32_t readLevel(const char* text) {
  bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  char* end = nullptr;
  unsigned long value = std::strtoul(hex ? text + 2 : text, &end, hex ? 16 : 10);
  // A value that cannot be read still switches the first traces on.
  return end == (hex ? text + 2 : text) ? 1 : static_cast<uint32_t>(value);
}

// A failed set-up step: its line on standard output (with the system's
// error text for a perror line, in perror's form), and the logger at level 8.
int setupFailed(const char* printed, const char* detail, bool withSystemError, int socket = -1) {
  // errno must still be that of the failed call, so callers come here directly after it.
  if (withSystemError)
    std::printf("%s: %s\n", printed, std::strerror(errno));
  else
    std::printf("%s", printed);
  std::fflush(stdout);
  sasLogMessage(SAS_LEVEL_FATAL, "", detail, "Spectrum Access Server Failed");
  if (socket >= 0) ::close(socket);
  return -1;
}

}  // namespace

sasCommandLine sasParseCommandLine(int argc, char** argv) {
  sasCommandLine line;
  // No arguments at all means start. Otherwise an argument has to ask for it: "-v" alone leaves
  // start false, so the banner is printed and the process ends.
  line.start = argc <= 1;
  bool haveDirectory = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // The first plain argument is the directory. Later ones set the capabilities, the last one
    // winning.
    if (arg[0] != '-') {
      if (!haveDirectory)
        line.directory = arg;
      else
        line.capabilities = arg;
      haveDirectory = true;
      line.start = true;
      continue;
    }
    switch (arg[1]) {
      case 'd':
        // The level may be attached or be the next argument, unless that begins with a dash. A
        // directory therefore has to stand before a bare -d or after its level, or it is read as
        // the level.
        if (arg[2] != '\0')
          line.debugLevel = readLevel(arg + 2);
        else if (i + 1 < argc && argv[i + 1][0] != '-')
          line.debugLevel = readLevel(argv[++i]);
        else
          line.debugLevel = 1;
        line.start = true;
        break;
      case 'p':
        // An instance is 0-9, else the port itself: "-p88888" or "-p3x"
        // names neither, and is told rather than served on another port.
        if (const auto instance = torva::portOrIndexArgument(arg + 2))
          line.instance = *instance;
        else
          line.usable = false;
        line.start = true;
        break;
      // Accepted for their effect on start alone.
      case 'b':
      case 'f':
        line.start = true;
        break;
      case 'v':
        line.banner = true;
        break;
      default:
        break;
    }
  }
  return line;
}

// Returns the bound and registered socket, which the caller then serves, or -1 after reporting the
// step that failed.
int spectrumAccessServer(int instance) {
  int s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s < 0) return setupFailed("spectrumAccessServer: socket creation problem", "socket creation problem", true);
  int size = SAS_DATAGRAM_BYTES;
  if (::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0)
    return setupFailed("Spectrum Access Server Failed : couldn't resize socket send buffer",
                       "couldn't resize socket send buffer", true);
  if (::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0)
    return setupFailed("Spectrum Access Server Failed : couldn't resize socket receive buffer",
                       "couldn't resize socket receive buffer", true);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(sasInstancePort(instance)));
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return setupFailed("Spectrum access server - couldn't bind to udp port", "couldn't bind to udp port", true, s);
  socklen_t length = sizeof address;
  // Only the success of the call counts; the address it fills in is not used afterwards.
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return setupFailed("Spectrum access server - cannot getsockname", "cannot getsockname", true, s);
  SVCXPRT* transport = torva::rpc::udpTransport(s, SAS_DATAGRAM_BYTES);
  if (!transport)
    return setupFailed("Spectrum access server - couldn't create a UDP RPC server\n",
                       "couldn't create a UDP RPC server", false);
  length = sizeof address;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return setupFailed("Spectrum access server - cannot getsockname after svcudp_create",
                       "cannot getsockname after svcudp_create", true, s);
  // Protocol 0 keeps the service out of the port mapper, so clients have to reach it by the
  // instance's own port.
  if (!svc_register(transport, SAS_PROGRAM, SAS_VERSION, sasDispatch, 0)) {
    char text[64];
    std::snprintf(text, sizeof text, "couldn't register prog %d vers %d\n", SAS_PROGRAM, SAS_VERSION);
    return setupFailed(text, "couldn't register program", false);
  }
  std::printf("Spectrum Access Server Installed\n");
  std::fflush(stdout);
  sasLogMessage(SAS_LEVEL_INFO, "", "", "Spectrum Access Server Installed");
  return s;
}

int sasServerInit(const sasCommandLine& line) {
  if (line.debugLevel != 0) {
    sasDebugLevel = line.debugLevel;
    std::printf("%s\n", SAS_BANNER);
    std::printf("Debug level set to %d (0x%x)\n", static_cast<int32_t>(line.debugLevel), line.debugLevel);
  }
  std::string guardName = sasInstanceGuardName(line.instance);
  bool alreadyRunning = false;
  std::error_code ec;
  // The guard is a local that lives until this function returns, so the instance stays claimed for
  // as long as it serves. It is taken before the directory is opened, which keeps a second copy
  // away from the same instance's spectra.
  torva::InstanceGuard guard = torva::InstanceGuard::acquire(guardName, alreadyRunning, ec);
  // A guard that could not be obtained for another reason ends the start with the same message.
  if (alreadyRunning || !guard.valid()) {
    std::printf("%s memory object already exists - is another copy of the server already running?\n",
                guardName.c_str());
    return 1;
  }
  // The logger is optional: without it the start goes on and the flag records that it is absent.
  sasLoggerConnected = msgInitialise(0) == 0;
  std::printf("Message logger%s contacted.\n", sasLoggerConnected ? "" : " not");
  std::fflush(stdout);
  sasOpenCapabilities(line.capabilities);
  if (sasInitSpecDirectory(line.instance) != 0) {
    sasFail(SAS_E_SERVER, SAS_LEVEL_SEVERE, "", "", "Cannot initialise Memory spectrum server");
    std::printf("SpectrumServer: %s\n", sasErrorText().c_str());
    sasFatal(1);
  }
  int socket = spectrumAccessServer(line.instance);
  if (socket < 0) {
    sasSetErrorText("Could not create Spectrum Access Server\n");
    sasFatal(1);
  }
  // Blocks while requests are served. An ordinary stop gives exit status 0; a loop that ends by
  // itself is logged as fatal and gives 1.
  if (!torva::rpc::serveUntilStopped(socket)) {
    std::printf("svc_run returned!\n");
    sasLogMessage(SAS_LEVEL_FATAL, "", "svc_run returned", "Spectrum Access Server Failed");
    return 1;
  }
  return 0;
}

int sasServerMain(int argc, char** argv) {
  // Operators and tests follow the output through pipes and files.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  sasCommandLine line = sasParseCommandLine(argc, argv);
  // Tested first, so an unusable port prints the usage even when the banner was asked for too.
  if (!line.usable) {
    std::printf("Usage:\t%s %s\n", argv[0], SAS_USAGE);
    return 1;
  }
  if (line.banner) std::printf("%s\n", SAS_BANNER);
  if (!line.start) return 0;
  return sasServerInit(line);
}
