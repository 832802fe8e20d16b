// Where the tape server finds the drive and data link programs it starts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "task_start.h"
#include "torva/process.h"
#include "torva/testing.h"

namespace tape {
namespace {

// Resolves program names against a temporary directory on PATH and the directory of the running
// test binary, which stands in for the server's own. PATH is process-wide, so it is replaced only
// around the lookups and then put back.
TEST(TaskStart, AProgramIsFoundBesideTheServerThenOnTheSearchPath) {
  torva::testing::TempDir path;
  std::string beside = torva::programDirectory();
  // The second name also exists beside the test binary, so this copy must lose.
  for (const char* program : {"ontheway", "tapeserver_tests"}) {
    torva::testing::writeFile(path.file(program), "#!/bin/sh\n");
    ::chmod(path.file(program).c_str(), 0755);
  }
  // Neither of these may match: the file lacks execute permission, and the directory has it but is
  // no program.
  torva::testing::writeFile(path.file("plain"), "not a program");
  ::mkdir(path.file("adir").c_str(), 0755);
  const char* saved = std::getenv("PATH");
  // Copied because setenv may invalidate the pointer from getenv.
  std::string old = saved ? saved : "";
  ::setenv("PATH", ("/no/such/dir::" + path.path()).c_str(), 1);
  struct Case {
    std::string program, expected;
  };
  const Case cases[] = {
      {"tapeserver_tests", beside + "/tapeserver_tests"},  // beside wins
      {"ontheway", path.file("ontheway")},
      {"ontheway.exe", path.file("ontheway")},
      {"/opt/drive", "/opt/drive"},
      {"plain", beside + "/plain"},  // not executable: found nowhere
      {"adir", beside + "/adir"},
  };
  // EXPECT rather than ASSERT, so a mismatch still reaches the restore below.
  for (const Case& c : cases) EXPECT_EQ(resolve_program(c.program), c.expected) << c.program;
  saved ? ::setenv("PATH", old.c_str(), 1) : ::unsetenv("PATH");
}

}  // namespace
}  // namespace tape
