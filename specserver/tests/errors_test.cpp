// The log line of a failure, where printed lines go, and the error code
// with its text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sas_error.h"
#include "torva/msglink.h"
#include "torva/testing.h"

namespace {

// Checks how failures and trace lines are worded and where they end up, with the message log
// directed to a temporary file that logged() reads back. Two process-wide variables,
// sasLoggerConnected and sasDebugLevel, steer the output, so SetUp puts them in a known state and
// TearDown resets them for later tests. SetUp names the log file in the environment before it
// initialises the message link.
class Logging : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TORVA_MSGLOG", log_.c_str(), 1);
    ASSERT_EQ(msgInitialise(0), 0);
    sasLoggerConnected = true;
    sasDebugLevel = 0;
  }
  void TearDown() override {
    sasLoggerConnected = false;
    sasDebugLevel = 0;
    ::unsetenv("TORVA_MSGLOG");
  }
  std::string logged() const { return torva::testing::readFile(log_); }

  // Must stay declared before log_, whose initialiser calls it; members are initialised in order
  // of declaration.
  torva::testing::TempDir dir_;
  std::string log_ = dir_.file("messages");
};

TEST_F(Logging, LineJoinsContextTextAndDetail) {
  struct {
    const char* context, *detail, *text, *line;
  } cases[] = {
      {"spec", "9", "Dimension too large", "spec: Dimension too large, (9)"},
      {"", "", "Cannot find spectrum header", "Cannot find spectrum header"},
      {"", "only detail", "", "only detail"},
      {"spec", "", "", "spec"},
      {"", "d", "text", "text, (d)"},
  };
  std::string expected;
  for (const auto& c : cases) {
    sasLogMessage(SAS_LEVEL_WARNING, c.context, c.detail, c.text);
    // The log is not emptied between cases, so the expected text grows with it and the order of
    // lines is checked too.
    expected += std::string("4\t4\t") + c.line + "\n";
  }
  EXPECT_EQ(logged(), expected);
}

TEST_F(Logging, FailureSetsCodeAndTextAndLogsAtItsLevel) {
  EXPECT_EQ(sasFail(SAS_E_SERVER, SAS_LEVEL_ERROR, "name", "", "No write Access"), SAS_ERROR);
  EXPECT_EQ(sasErrorCode(), 0x1010008u);
  EXPECT_EQ(sasErrorText(), "No write Access");
  EXPECT_EQ(logged(), "4\t5\tname: No write Access\n");
  sasClearError();
  EXPECT_EQ(sasErrorCode(), 0u);
  EXPECT_EQ(sasErrorText(), "SAS_OK");
}

TEST_F(Logging, WithoutTheLoggerNothingIsSentButTheErrorStands) {
  sasLoggerConnected = false;
  sasFail(SAS_E_ARGUMENT, SAS_LEVEL_WARNING, "n", "", "Invalid count value");
  EXPECT_EQ(sasErrorCode(), SAS_E_ARGUMENT);
  EXPECT_EQ(logged(), "");
}

// The percent signs in all three parts must come out unchanged: were the joined line used as a
// printf format, its %s and %d would read arguments that were never passed.
TEST_F(Logging, EchoedLinesKeepPercentSigns) {
  sasDebugLevel = SAS_DEBUG_ECHO_LOG;
  testing::internal::CaptureStdout();
  sasLogMessage(SAS_LEVEL_WARNING, "100%s", "%d", "50% full");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "100%s: 50% full, (%d)\n");
}

TEST_F(Logging, PrintedLinesGoToTheLoggerOnlyWhenAsked) {
  struct {
    uint32_t level;
    bool connected;
    const char* console, *log;
  } cases[] = {
      {0, true, "trace 1\n", ""},
      {SAS_DEBUG_PRINT_TO_LOG, true, "", "4\t2\ttrace 1\n"},
      {SAS_DEBUG_PRINT_TO_LOG | SAS_DEBUG_ECHO_LOG, true, "trace 1\n", ""},
      {SAS_DEBUG_PRINT_TO_LOG, false, "trace 1\n", ""},
  };
  for (const auto& c : cases) {
    // The file is emptied first so that each case sees only its own line. The line goes to the log
    // only with the logger connected and echo off; in the other cases it stays on the console.
    torva::testing::writeFile(log_, "");
    sasDebugLevel = c.level;
    sasLoggerConnected = c.connected;
    testing::internal::CaptureStdout();
    sasPrintf("trace %d\n", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
    EXPECT_EQ(logged(), c.log);
  }
}

}  // namespace
