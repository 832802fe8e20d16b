// The common module: console masks, logger failures, and which programs
// share one tape shared memory.
#include <gtest/gtest.h>

#include <cstring>

#include "tape/tape_log.h"
#include "tape/tape_shm.h"
#include "tape/text_fields.h"
#include "torva/shared_memory.h"
#include "torva/testing.h"

namespace tape {
namespace {

// Gives back what log_text wrote to standard output, so an empty string means the reporting mask
// held the message back.
std::string printed(int level, const std::string& text) {
  ::testing::internal::CaptureStdout();
  log_text(level, text);
  return ::testing::internal::GetCapturedStdout();
}

TEST(TapeLog, ReportingMaskSelectsLevelsAndProgramSetsThePrefix) {
  logger_init(TapeProgram::server);
  struct Case {
    std::int32_t mask;
    int level;
    bool shown;
  };
  // A level picks one bit of the mask. In the last case level 32 gives 32 % 32 = 0, so mask 1,
  // which has just bit 0 set, shows it as it shows LOG_TRACE.
  const Case cases[] = {
      {DEFAULT_REPORTING_MASK, LOG_TRACE, false}, {DEFAULT_REPORTING_MASK, LOG_ECHO, true},
      {DEFAULT_REPORTING_MASK, LOG_INFO, true},   {DEFAULT_REPORTING_MASK, LOG_SPINNER, false},
      {1 << 24, LOG_SPINNER, true},               {1, LOG_TRACE, true},
      {1, 32, true},  // levels count modulo 32
  };
  for (const Case& c : cases) {
    set_masks(DEFAULT_LOGGING_MASK, c.mask);
    EXPECT_EQ(printed(c.level, "x").empty(), !c.shown) << c.mask << " " << c.level;
  }
  // The masks outlive the loop. The last case left mask 1, which would hide the LOG_INFO lines
  // checked next.
  set_masks(DEFAULT_LOGGING_MASK, DEFAULT_REPORTING_MASK);
  EXPECT_EQ(printed(LOG_INFO, "hello"), "TORVA Tape Server: hello\n");
  logger_init(TapeProgram::driver);
  EXPECT_EQ(printed(LOG_INFO, "hi"),
            "TORVA Tape Driver (" + std::to_string(::getpid()) + "): hi\n");
  logger_init(TapeProgram::link);
  EXPECT_EQ(printed(LOG_INFO, "hi"), "TORVA Data Link (" + std::to_string(::getpid()) + "): hi\n");
  // The program set here stays in force for later tests in the same process, so the server is put
  // back.
  logger_init(TapeProgram::server);
}

TEST(TapeLog, MessagesReachTheLoggerAndAFailureStillEchoesThem) {
  torva::testing::TempDir dir;
  std::string log = dir.file("msglog");
  ::setenv("TORVA_MSGLOG", log.c_str(), 1);
  logger_init(TapeProgram::server);
  // Bit 0 lets trace messages through as well, so the exact match below also shows that a
  // successful log_message prints nothing besides its own line.
  set_masks(DEFAULT_LOGGING_MASK, DEFAULT_REPORTING_MASK | 1);
  ::testing::internal::CaptureStdout();
  log_message(LOG_INFO, "server up");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "TORVA Tape Server: server up\n");
  EXPECT_EQ(torva::testing::readFile(log), "12\t3\tserver up\n");

  ::setenv("TORVA_MSGLOG", dir.file("missing/msglog").c_str(), 1);
  ::testing::internal::CaptureStdout();
  log_message(LOG_WARNING, "disc full");
  std::string out = ::testing::internal::GetCapturedStdout();
  // The match stops before the error number, which depends on the system.
  EXPECT_NE(out.find("Could not log message (Errno: "), std::string::npos) << out;
  EXPECT_NE(out.find("TORVA Tape Server: disc full\n"), std::string::npos) << out;
  ::unsetenv("TORVA_MSGLOG");
  set_masks(DEFAULT_LOGGING_MASK, DEFAULT_REPORTING_MASK);
}

TEST(TapeShm, OneKeyOneObjectAndEventsNamedByKey) {
  torva::testing::ScopedNamespace ns;
  ::testing::internal::CaptureStdout();
  tape_shm* a = shm_attach(11);
  a->master.run_number = 5;
  tape_shm* b = shm_attach(12);
  ::testing::internal::GetCapturedStdout();
  // Key 11 holds 5 by now. Reading 0 here shows that key 12 has an object of its own.
  EXPECT_EQ(b->master.run_number, 0);
  std::error_code ec;
  // Opening the object by its name gives a second mapping that owes nothing to shm_attach. Finding
  // the 5 there proves both the name built from the key and that the memory is shared.
  torva::SharedMemory again = torva::SharedMemory::open("SHM_11", ec);
  auto* view = static_cast<tape_shm*>(again.map(ec));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->master.run_number, 5);
  torva::unmapView(view, ec);
  EXPECT_NE(master_event_name(11), master_event_name(12));
  EXPECT_NE(drive_event_name(0, 11), drive_event_name(0, 12));
  // A drive and a link with the same number and key need different events, or a set meant for one
  // would wake the other.
  EXPECT_NE(drive_event_name(0, 11), link_event_name(0, 11));
  ns.clearObjectsThisProgramKeeps();  // a task's memory stays mapped for its program's life
}

TEST(TextFields, NamesThatDoNotFitAreRefusedAndReadsStayInTheField) {
  char field[8];
  // Filling the field without a terminating null makes a refused write visible and lets the later
  // read run to the field's very end.
  std::memset(field, 'x', sizeof field);
  // Eight characters plus the terminating null need nine bytes, one more than the field has.
  // SEVEN77 below just fits.
  EXPECT_FALSE(put_text(field, "EIGHT888"));
  EXPECT_EQ(field[0], 'x');
  // A null inside the name would cut it to "A" when read back, so it is refused although three
  // characters would fit.
  EXPECT_FALSE(put_text(field, std::string_view("A\0B", 3)));
  EXPECT_EQ(field_text(field), std::string(8, 'x'));
  EXPECT_TRUE(put_text(field, "SEVEN77"));
  EXPECT_EQ(field_text(field), "SEVEN77");
  // The capped form cuts instead of refusing. It keeps 8 - 1 = 7 characters, the trailing blank
  // included, and returns that count without the null.
  EXPECT_EQ(put_text_capped(field, "a much longer message"), 7u);
  EXPECT_EQ(field_text(field), "a much ");
}

}  // namespace
}  // namespace tape
