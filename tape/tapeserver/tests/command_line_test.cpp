// The numbers tapeserver starts with; the ones it refuses are tried on the
// program itself (tapeserver_process_test).
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tape/shm_layout.h"
#include "tape/tape_shm.h"
#include "task_start.h"

namespace tape {
namespace {

TEST(CommandLine, ThePortAndKeyAreTakenAsGiven) {
  struct Case {
    std::vector<std::string> args;
    int port, key;
  } cases[] = {
      {{}, DEFAULT_TS_PORT, DEFAULT_TS_PORT},
      {{"10300"}, 10300, 10300},
      {{"10300", "7"}, 10300, 7},
      {{"1", "2147483647"}, 1, 2147483647},
      {{"65432"}, 65432, 65432},
  };
  for (auto& c : cases) {
    std::vector<char*> argv{const_cast<char*>("tapeserver")};
    for (auto& a : c.args) argv.push_back(a.data());
    int port = DEFAULT_TS_PORT, key = DEFAULT_TS_PORT;
    ASSERT_TRUE(read_command_line(static_cast<int>(argv.size()), argv.data(), port, key)) << argv.size();
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(key, c.key);
  }
  // The highest port is the one whose last data link takes port 65535.
  EXPECT_EQ(link_port(highest_udp_port(), TS_MAX_LINKS - 1), 65535);
}

}  // namespace
}  // namespace tape
