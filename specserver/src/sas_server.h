// The specserver program: command line, start-up and the UDP service.
#pragma once

#include <cstdint>
#include <string>

#include "sas_port.h"

struct sasCommandLine {
  uint32_t debugLevel = 0;
  int instance = 0;
  std::string directory;     // kept; nothing depends on it
  std::string capabilities;  // the capabilities file, or empty for memory
  bool banner = false;       // -v
  bool start = false;        // false: print the banner (if asked) and end
  bool usable = true;        // false: an instance the server cannot serve; the usage line and exit 1
};

inline constexpr const char* SAS_BANNER =
    "Spectrum Access Server version 3.20(Windows NT/2000 Shared Memory), Mon 06 May 01";

inline constexpr const char* SAS_USAGE =
    "[-d[level]] [-p<instance>] [-b] [-f] [-v] [<directory> [<capabilities file>]]\n"
    "\tan instance 0 to 9 is added to the default port (10230), any other up to 65535 is the port itself";

sasCommandLine sasParseCommandLine(int argc, char** argv);
int sasServerMain(int argc, char** argv);
// Start-up and the service loop; returns the exit code.
int sasServerInit(const sasCommandLine& line);
// The UDP socket and the RPC registration; the socket, or -1.
int spectrumAccessServer(int instance);
