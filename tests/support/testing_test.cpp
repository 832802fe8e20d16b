// The support every test leans on: child processes see the environment they
// were given, report how they ended and leave no files, waits end when they
// should, and the loopback helpers connect.
#include "torva/testing.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;
using torva::testing::ChildProcess;

TEST(ChildProcess, EnvironmentEntriesReplaceOrAddToTheTestsOwn) {
  ::setenv("TORVA_SUPPORT_REPLACED", "old", 1);
  ::setenv("TORVA_SUPPORT_KEPT", "kept", 1);
  ChildProcess p;
  p.start("/usr/bin/env", {}, {{"TORVA_SUPPORT_REPLACED", "new"}, {"TORVA_SUPPORT_ADDED", "added"}});
  ASSERT_EQ(p.wait(), 0) << p.err();
  const std::string out = "\n" + p.out();
  // Each variable once: a second entry of the same name would be read by some
  // programs and not by others.
  for (const char* entry : {"\nTORVA_SUPPORT_REPLACED=new\n", "\nTORVA_SUPPORT_KEPT=kept\n",
                            "\nTORVA_SUPPORT_ADDED=added\n"})
    EXPECT_NE(out.find(entry), std::string::npos) << entry << out;
  EXPECT_EQ(out.find("TORVA_SUPPORT_REPLACED=old"), std::string::npos) << out;
  ::unsetenv("TORVA_SUPPORT_REPLACED");
  ::unsetenv("TORVA_SUPPORT_KEPT");
}

TEST(ChildProcess, ReportsHowTheProgramEnded) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string workingDir;
    int code;
  } cases[] = {
      {"/bin/sh", {"-c", "exit 3"}, "", 3},
      {"/bin/sh", {"-c", "kill -TERM $$"}, "", 128 + SIGTERM},
      {"/nonexistent/program", {}, "", 127},
      {"/bin/sh", {"-c", "exit 0"}, "/nonexistent/directory", 126},
  };
  for (const Case& c : cases) {
    ChildProcess p;
    p.start(c.program, c.args, {}, c.workingDir);
    EXPECT_EQ(p.wait(), c.code) << c.program << " in " << c.workingDir;
  }
}

TEST(ChildProcess, WaitForOutputSeesWhatAProgramPrintedBeforeItEnded) {
  ChildProcess quick, silent;
  quick.start("/bin/sh", {"-c", "echo ready"});
  EXPECT_TRUE(quick.waitForOutput("ready"));
  silent.start("/bin/sh", {"-c", "exit 0"});
  auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(silent.waitForOutput("ready", 10s));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s) << "an ended program is not waited for";
}

TEST(ChildProcess, StartedAgainItEndsTheLastProgramAndKeepsNoCaptureFilesOfIt) {
  const std::string prefix = "torva-child-" + std::to_string(::getpid()) + "-";
  auto captureFiles = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
      n += e.path().filename().string().starts_with(prefix);
    return n;
  };
  const int before = captureFiles();
  {
    ChildProcess p;
    p.start("/bin/sh", {"-c", "echo first; exec sleep 60"});
    ASSERT_TRUE(p.waitForOutput("first"));
    const pid_t first = p.pid();
    p.start("/bin/sh", {"-c", "echo second"});
    EXPECT_NE(::kill(first, 0), 0) << "the first program is ended and reaped";
    ASSERT_EQ(p.wait(), 0);
    EXPECT_EQ(p.out(), "second\n");
    EXPECT_EQ(captureFiles(), before + 2) << "the second program's two files only";
  }
  EXPECT_EQ(captureFiles(), before);
}

TEST(WaitForChild, AnswersTheExitCodeOrKillsAChildThatOutlivesTheTimeout) {
  pid_t quick = ::fork();
  if (quick == 0) ::_exit(7);
  EXPECT_EQ(torva::testing::waitForChild(quick), 7);
  pid_t stuck = ::fork();
  if (stuck == 0) {
    ::pause();
    ::_exit(0);
  }
  EXPECT_EQ(torva::testing::waitForChild(stuck, 50ms), -1);
  EXPECT_NE(::kill(stuck, 0), 0) << "the stuck child is killed and reaped";
}

TEST(WaitUntil, EndsAsSoonAsTheConditionHoldsOrWhenTimeIsUp) {
  std::atomic<bool> set{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    set = true;
  });
  EXPECT_TRUE(torva::testing::waitUntil([&] { return set.load(); }, 10s, 1ms));
  setter.join();
  int asked = 0;
  auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(torva::testing::waitUntil([&] { return ++asked < 0; }, 50ms, 10ms));
  EXPECT_GE(std::chrono::steady_clock::now() - begun, 50ms);
  EXPECT_GE(asked, 2);
}

TEST(Loopback, AListenerTakesAConnectionAndAClosedPortRefusesOne) {
  int port = 0;
  int listener = torva::testing::listenOnLoopback(port);
  ASSERT_GT(port, 0);
  int client = torva::testing::connectToLoopback(port);
  ASSERT_GE(client, 0);
  int accepted = ::accept(listener, nullptr, nullptr);
  EXPECT_GE(accepted, 0);
  ::close(accepted);
  ::close(client);
  ::close(listener);
  EXPECT_EQ(torva::testing::connectToLoopback(port), -1) << "nothing listens there any more";
}

}  // namespace
