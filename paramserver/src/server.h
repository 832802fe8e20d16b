// ParamServer's command line and start-up.
#pragma once

struct ersCommandLine {
  int port = 0;  // the UDP port the port or index selects
  const char* resource = nullptr;
  const char* configFile = nullptr;
  const char* configTable = nullptr;
  const char* hardwareResource = nullptr;
};

// An optional "-f", then "[<port | index>] <resource> [<config file>]
// [<config table>] [<hardware resource>]". An argument that starts as a
// number does is the port or index. False for a usage error, which includes
// a port or index that is not wholly a number in 0..65535.
bool ersParseCommandLine(int argc, char** argv, ersCommandLine& line);

// Publishes the command line's names, resets the class table, defines the
// "config" register and initialises it (which builds the database). 0, or
// -1 after saying why: a "config" class that cannot be bound (the config
// table cannot be loaded or is no configuration class), or the config Init's
// failure.
int ersInit(const ersCommandLine& line);

// Opens the UDP socket, registers the RPC program and serves until the
// process is stopped (SIGTERM or SIGINT: true, and the server ends normally,
// releasing its guard) or a failure, which it reports (false).
bool ersServe(const ersCommandLine& line);

// The whole program: exit code, 1 for any start that did not end in serving.
int ersMain(int argc, char** argv);
