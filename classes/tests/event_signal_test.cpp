// evtSignal: the event a write sets, in this process and in another, the
// attribute texts, and the log lines of its failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "loader_fixture.h"
#include "torva/library.h"
#include "torva/sync.h"

namespace torva::classes::testing {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Writes texts to evtSignal registers and checks which named event is set, how the attributes are
// shown back and which log line a failure leaves. A test creates the events itself, because the
// class opens an event by name and fails when there is none, then writes and polls with a zero
// timeout so that an unset event does not block. Tests that write to events declare a
// ScopedNamespace first, so it is destroyed after them. The last test goes past the register and
// calls the library's log function directly.
class EventSignal : public LoaderTest {
 protected:
  Register signal(const std::string& attributes) {
    Register r(classLibrary("evtSignal"));
    EXPECT_EQ(r.wtAttr(attributes), 0) << attributes;
    return r;
  }
  static Event create(const std::string& name) {
    bool existed = false;
    std::error_code error;
    Event event = Event::create(name, false, false, existed, error);
    EXPECT_TRUE(event) << name << ": " << error.message();
    return event;
  }
  static bool isSet(Event& event) {
    return event.wait(std::chrono::milliseconds(0)) == WaitResult::signaled;
  }
};

TEST_F(EventSignal, TheTextChoosesTheSignalOfTheTasksEvent) {
  struct Case {
    const char* attributes;
    const char* text;
    const char* event;
  };
  // The number 30 is reached by name, as @1E, as %11110 (16+8+4+2) and as 0x1e. A numeric task
  // becomes PID_ with its decimal value, so 0x10 gives PID_16. The text 0 falls back to the -s
  // number; where the number is still 0, as for an unknown name without -s, the event name gets no
  // # suffix.
  const Case cases[] = {
      {"-t1234", "SIGUSR1", "PID_1234#30"},
      {"-t1234", "USR1", "PID_1234#30"},
      {"-t1234", "@1E", "PID_1234#30"},
      {"-t1234", "%11110", "PID_1234#30"},
      {"-t1234", "30", "PID_1234#30"},
      {"-t1234", "0x1e", "PID_1234#30"},
      {"-t1234", "0", "PID_1234"},
      {"-T=0x10", "SIGHUP", "PID_16#1"},
      {"-tacq -s15", "0", "acq#15"},
      {"-tacq -sUSR2", "0", "acq#31"},
      {"-tacq", "0", "acq"},
      {"-tacq", "NOSUCH", "acq"},
      // Number 14 is named with its remark; its bare name finds nothing.
      {"-tacq", "SIGALRM", "acq"},
      {"-tacq", "SIGALRM - timeout", "acq#14"},
      // Hexadecimal digits need their "@": 1E reads as the number 1.
      {"-tacq", "1E", "acq#1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attributes) + " \"" + c.text + "\"");
    torva::testing::ScopedNamespace ns;
    Event expected = create(c.event);
    Event others[] = {create("PID_1234#30"), create("PID_1234"), create("acq"), create("acq#30")};
    Register r = signal(c.attributes);
    EXPECT_EQ(r.write(c.text), 0);
    // This wait must come before the loop because it takes the signal. Where the expected name is
    // also among the others, as PID_1234#30 is, both handles stand for one event, and the second
    // would otherwise be found set.
    EXPECT_TRUE(isSet(expected));
    for (Event& other : others) EXPECT_FALSE(isSet(other));
  }
}

TEST_F(EventSignal, WakesAnotherProcess) {
  torva::testing::ScopedNamespace ns;
  torva::testing::ChildProcess receiver;
  receiver.start(torva::testing::binPath("signal_receiver"), {"30", "2"});
  // Writing before the receiver has its events would find nothing to open and fail.
  ASSERT_TRUE(receiver.waitForOutput("ready")) << receiver.out();
  const std::string pid = std::to_string(receiver.pid());
  // INT is number 2, used only when the text gives 0: the first write goes to #30, the second to
  // #2.
  Register r = signal("-t" + pid + " -sINT");
  EXPECT_EQ(r.write("SIGUSR1"), 0);
  EXPECT_TRUE(receiver.waitForOutput("set PID_" + pid + "#30\n")) << receiver.out();
  EXPECT_EQ(r.write("0"), 0);
  EXPECT_TRUE(receiver.waitForOutput("set PID_" + pid + "#2\n")) << receiver.out();
  EXPECT_EQ(receiver.wait(), 0);
}

TEST_F(EventSignal, FailuresAreLogged) {
  torva::testing::ScopedNamespace ns;
  Register r = signal("-t1234");
  // Cleared so that the ENOENT below can only come from the write; its value on Linux is the 2 in
  // the log line.
  errno = 0;
  EXPECT_EQ(r.write("SIGUSR1"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(loggedLine("8\t2\tevtSignal: OpenEvent failed 2 for PID_1234#30., (evtSignalWrite)"));

  Register unnamed(classLibrary("evtSignal"));
  EXPECT_EQ(unnamed.write("SIGUSR1"), -1);
  EXPECT_TRUE(loggedLine("8\t2\tevtSignal: No task to signal 30., (evtSignalWrite)"));

  // The event exists under exactly this name, so the failure comes from the question mark in the
  // task and not from a missing event.
  Event questioned = create("?acq#30");
  Register r2 = signal("-t?acq");
  EXPECT_EQ(r2.write("30"), -1);
  EXPECT_FALSE(isSet(questioned));
}

TEST_F(EventSignal, AttributesAsWrittenAndShown) {
  struct Case {
    const char* attributes;
    int result;
    const char* shown;
  };
  const std::string longest(255, 'a');
  // Number 40 has no name and is shown as a number. Letters work in either case, with "=" or a
  // space before the value, and the unknown -x is skipped. In the last row the later -s2 replaces
  // %11, which is 3, and an empty -t leaves no task.
  const Case cases[] = {
      {"", 0, "-t(None) -s0"},
      {"-t1234 -s30", 0, "-t1234 -sSIGUSR1"},
      {"-t1234 -s40", 0, "-t1234 -s40"},
      {"-S=14 -x5 -t acq", 0, "-tacq -sSIGALRM - timeout"},
      {"-s%11 -t -s2", 0, "-t(None) -sSIGINT"},
  };
  for (const Case& c : cases) {
    Register r(classLibrary("evtSignal"));
    EXPECT_EQ(r.wtAttr(c.attributes), c.result) << c.attributes;
    EXPECT_EQ(r.rdAttr(), c.shown) << c.attributes;
  }
  // The task field holds 255 characters; a longer task is refused and the
  // old one kept.
  Register r = signal("-t" + longest);
  EXPECT_EQ(r.rdAttr(), "-t" + longest + " -s0");
  EXPECT_EQ(r.wtAttr("-t" + longest + "b"), -1);
  EXPECT_EQ(r.rdAttr(), "-t" + longest + " -s0");
  EXPECT_EQ(r.read(), "");
  EXPECT_EQ(r.init(), 0);
}

TEST_F(EventSignal, LogLinesJoinWhatIsGiven) {
  std::string error;
  void* library = torva::loadClassLibrary("evtSignal", error);
  ASSERT_TRUE(library) << error;
  auto log = reinterpret_cast<void (*)(int, const char*, const char*, const char*)>(
      torva::librarySymbol(library, "evtSignalLog"));
  ASSERT_TRUE(log);
  struct Case {
    const char* source;
    const char* function;
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {"src", "fn", "text", "src: text, (fn)"}, {"", "", "text", "text"},
      {"src", "", "", "src"},                   {"", "fn", "", "fn"},
      {nullptr, "fn", "text", "text, (fn)"},    {"src", "fn", nullptr, "src, (fn)"},
      {"src", nullptr, "text", "src: text"},
  };
  for (const Case& c : cases) {
    log(4, c.source, c.function, c.text);
    EXPECT_TRUE(loggedLine(std::string("8\t4\t") + c.line)) << c.line;
  }
  const std::string longText(600, 'x');
  log(3, "src", "fn", longText.c_str());
  // The joined text is cut at 511 characters: "src: " takes 5, so 506 of the 600 x remain and the
  // function name is lost.
  EXPECT_TRUE(loggedLine("8\t3\tsrc: " + longText.substr(0, 511 - 5)));

  ::setenv("TORVA_MSGLOG", dir_.path().c_str(), 1);
  // The log path is now a directory, which cannot be opened for writing: errno 21 is EISDIR, and
  // the message goes to stdout instead.
  CaptureStdout();
  log(5, "src", "fn", "text");
  EXPECT_EQ(GetCapturedStdout(), "evtSignal: Couldn't log message (Errno: 21).\n");
}

}  // namespace
}  // namespace torva::classes::testing
