/*
 * Sends messages through the C-style calls and compares the whole log file, so a refused message
 * that left a trace, or a changed order, would show.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "torva/msglink.h"
#include "torva/testing.h"

TEST(Msglink, LinesGoToTheFileNamedByTheEnvironment) {
  torva::testing::TempDir dir;
  std::string log = dir.file("msg.log");
  setenv("TORVA_MSGLOG", log.c_str(), 1);
  EXPECT_EQ(msgInitialise(0), 0);
  EXPECT_EQ(msgDefineMessage(0, 8, 5, 0, "VXI card in slot 3 not found"), 0);
  EXPECT_EQ(msgDefineMessage(0, 4, 3, 0, "second"), 0);
  EXPECT_EQ(msgDefineMessage(0, 4, 3, 0, nullptr), -1);
  EXPECT_EQ(msgDefineMessage(0, 7, 5, 0, "ERROR 0x1 (viIn16):  'x'\n"), 0);
  // An inner newline becomes a space, keeping one message on one line; the trailing newline above
  // adds no empty line.
  EXPECT_EQ(msgDefineMessage(0, 7, 5, 0, "two\nlines"), 0);
  EXPECT_EQ(torva::testing::readFile(log),
            "8\t5\tVXI card in slot 3 not found\n4\t3\tsecond\n"
            "7\t5\tERROR 0x1 (viIn16):  'x'\n7\t5\ttwo lines\n");
  setenv("TORVA_MSGLOG", (dir.path() + "/missing/dir/log").c_str(), 1);
  EXPECT_EQ(msgInitialise(0), -1);
  unsetenv("TORVA_MSGLOG");
}
