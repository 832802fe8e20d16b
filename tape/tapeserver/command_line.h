// tapeserver [UDP port [shared-memory key]]: the numbers it starts with.
#pragma once

namespace tape {

// The highest UDP port whose data links can all listen (at port + 100 and
// up): a higher one would leave them on ports that cannot exist.
int highest_udp_port();

// Reads the port and the key (each decimal, nothing after it; the key
// defaults to the port) into port and key. False, after the usage line on
// standard output, for a port or key the server cannot serve as given.
bool read_command_line(int argc, char** argv, int& port, int& key);

}  // namespace tape
