/*
 * Checks both arguments before storing either, so a refused command line leaves the caller's port
 * and key untouched.
 */
#include "command_line.h"

#include <climits>
#include <cstdio>
#include <optional>

#include "tape/shm_layout.h"
#include "task_start.h"
#include "torva/number_argument.h"

namespace tape {

// With a base of 0, link_port gives the last link's distance from the UDP port, so that link lands
// on 65535 at most.
int highest_udp_port() { return 65535 - link_port(0, TS_MAX_LINKS - 1); }

bool read_command_line(int argc, char** argv, int& port, int& key) {
  std::optional<long long> givenPort, givenKey;
  if (argc > 1) givenPort = torva::numberArgument(argv[1], 1, highest_udp_port());
  if (argc > 2) givenKey = torva::numberArgument(argv[2], 1, INT_MAX);
  if ((argc > 1 && !givenPort) || (argc > 2 && !givenKey)) {
    std::printf("Usage:\t%s [UDP port [shared-memory key]]\n"
                "\tthe port is 1 to %d (its data links listen on TCP port + 100 and up), "
                "the key 1 to %d (default: the port)\n",
                argv[0], highest_udp_port(), INT_MAX);
    std::fflush(stdout);
    return false;
  }
  // The port sets both numbers and a given key then replaces the second: 3000 alone gives 3000 and
  // 3000, while 3000 77 gives 3000 and 77.
  if (givenPort) port = key = static_cast<int>(*givenPort);
  if (givenKey) key = static_cast<int>(*givenKey);
  return true;
}

}  // namespace tape
