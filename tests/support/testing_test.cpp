// The support every test leans on: child processes see the environment they
// were given, report how they ended and leave no files, a test's namespace
// ends empty or fails the test, waits end when they should, and the loopback
// helpers connect.
#include "torva/testing.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "torva/shared_memory.h"

namespace {

using namespace std::chrono_literals;
using torva::testing::ChildProcess;
using torva::testing::ScopedNamespace;

TEST(ChildProcess, EnvironmentEntriesReplaceOrAddToTheTestsOwn) {
  ::setenv("TORVA_SUPPORT_REPLACED", "old", 1);
  ::setenv("TORVA_SUPPORT_KEPT", "kept", 1);
  ChildProcess p;
  // start copies this program's environment except the names given here, then adds the given ones,
  // so the two setenv calls must come before it.
  p.start("/usr/bin/env", {}, {{"TORVA_SUPPORT_REPLACED", "new"}, {"TORVA_SUPPORT_ADDED", "added"}});
  ASSERT_EQ(p.wait(), 0) << p.err();
  // The newline in front lets the first variable printed match a pattern that begins with one.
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

// Exit codes pass through unchanged, and a signal adds 128: SIGTERM is 15, so the second case
// gives 143. The child itself answers 127 when execve fails and 126 when the change of folder
// fails. That change comes before execve, so in the last case the shell never runs and its "exit
// 0" cannot hide the failure.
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

// Covers both ways the wait can end: the text is found, though the program may be gone by the
// first look, or the program ends without printing it.
TEST(ChildProcess, WaitForOutputSeesWhatAProgramPrintedBeforeItEnded) {
  ChildProcess quick, silent;
  quick.start("/bin/sh", {"-c", "echo ready"});
  EXPECT_TRUE(quick.waitForOutput("ready"));
  silent.start("/bin/sh", {"-c", "exit 0"});
  auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(silent.waitForOutput("ready", 10s));
  // The limit of 5s lies well below the timeout of 10s, so a slow machine passes but a wait that
  // runs its full time does not.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s) << "an ended program is not waited for";
}

TEST(ChildProcess, StartedAgainItEndsTheLastProgramAndKeepsNoCaptureFilesOfIt) {
  const std::string prefix = "torva-child-" + std::to_string(::getpid()) + "-";
  // Counts by the prefix start gives its capture files, which holds this program's pid, so those
  // of tests running beside it do not count.
  auto captureFiles = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
      n += e.path().filename().string().starts_with(prefix);
    return n;
  };
  const int before = captureFiles();
  {
    ChildProcess p;
    // exec makes the sleep take over the shell's pid; killing that pid then leaves no sleep
    // behind.
    p.start("/bin/sh", {"-c", "echo first; exec sleep 60"});
    ASSERT_TRUE(p.waitForOutput("first"));
    // Taken now, because the second start overwrites the pid.
    const pid_t first = p.pid();
    p.start("/bin/sh", {"-c", "echo second"});
    // Signal 0 just probes for the process. A killed child that was not reaped would still answer,
    // so a failure proves both steps.
    EXPECT_NE(::kill(first, 0), 0) << "the first program is ended and reaped";
    ASSERT_EQ(p.wait(), 0);
    EXPECT_EQ(p.out(), "second\n");
    // The capture files, .out and .err, stay after the program has ended, until the next start or
    // the destructor.
    EXPECT_EQ(captureFiles(), before + 2) << "the second program's two files only";
  }
  EXPECT_EQ(captureFiles(), before);
}

// Whatever a test leaves in its namespace (a lone lock file was once left by
// a process still running after its test) fails that test with the
// namespace, the test and each thing left named, and is gone afterwards.
TEST(ScopedNamespace, WhatATestLeavesInItFailsTheTestAndIsRemoved) {
  // What outlives the namespace, as what a test forgot would.
  struct Outliving {
    ChildProcess child;
    torva::SharedMemory memory;
  };
  // Creates the object while the case's namespace is set, so its file is named after it, as in
  // "<ns>.m.kept", and leaves it held in outliving.memory.
  auto keep = [](Outliving& outliving, const char* name) {
    bool existed = false;
    std::error_code ec;
    outliving.memory = torva::SharedMemory::create(name, 64, existed, ec);
    EXPECT_TRUE(outliving.memory) << ec.message();
  };
  // Each case leaves something and answers what the failure must name
  // beside the namespace and the test; nothing when the test must pass.
  using Leave = std::function<std::vector<std::string>(ScopedNamespace&, Outliving&)>;
  const std::pair<const char*, Leave> cases[] = {
      {"nothing", [](ScopedNamespace&, Outliving&) { return std::vector<std::string>{}; }},
      {"a lock file",
       [](ScopedNamespace& ns, Outliving&) {
         torva::testing::writeFile("/dev/shm/" + ns.name() + ".lock", "");
         return std::vector<std::string>{ns.name() + ".lock"};
       }},
      {"a folder with a file in it",
       [](ScopedNamespace& ns, Outliving&) {
         // A folder with something inside cannot be removed by a plain unlink, so this needs the
         // recursive removal.
         std::filesystem::create_directories("/dev/shm/" + ns.name() + ".m.folder/inside");
         return std::vector<std::string>{ns.name() + ".m.folder"};
       }},
      {"a process still running",
       [](ScopedNamespace&, Outliving& outliving) {
         outliving.child.start("/bin/sh", {"-c", "echo started; sleep 60"});
         // Until its exec the child still shows this program's own starting environment in /proc,
         // without the new namespace. Its output proves the exec is done, so the search will find
         // it.
         EXPECT_TRUE(outliving.child.waitForOutput("started"));
         return std::vector<std::string>{std::to_string(outliving.child.pid()) + " sh"};
       }},
      {"an object this program still holds",
       [&](ScopedNamespace& ns, Outliving& outliving) {
         keep(outliving, "kept");
         return std::vector<std::string>{ns.name() + ".m.kept (held by this program)"};
       }},
      {"objects of a process that ends after the clear was asked for, cleared once it has",
       [](ScopedNamespace& ns, Outliving& outliving) {
         // The object appears about a second after the clear is asked for. A clear that did not
         // wait for the process would find nothing to remove, and the late file would then fail
         // the case.
         outliving.child.start("/bin/sh", {"-c", "echo started; sleep 1; : > /dev/shm/" + ns.name() + ".m.late"});
         EXPECT_TRUE(outliving.child.waitForOutput("started"));
         ns.clearObjectsOfKilledProcesses();
         // Exit code 0 shows that the clear let the process finish instead of killing it. It could
         // end the wait before this reaping, as an ended process shows no environment.
         EXPECT_EQ(outliving.child.wait(), 0);
         return std::vector<std::string>{};
       }},
      {"objects of a killed process, cleared on purpose",
       [](ScopedNamespace& ns, Outliving&) {
         // writeFile closes the file again, so this program does not hold it, just as with an
         // object whose process is dead.
         torva::testing::writeFile("/dev/shm/" + ns.name() + ".m.object", "");
         ns.clearObjectsOfKilledProcesses();
         return std::vector<std::string>{};
       }},
      {"an object this program keeps, cleared on purpose",
       [&](ScopedNamespace& ns, Outliving& outliving) {
         keep(outliving, "kept");
         // The memory stays mapped after its entry is removed, but its path then ends in "
         // (deleted)" and no longer counts as held.
         ns.clearObjectsThisProgramKeeps();
         return std::vector<std::string>{};
       }},
      {"an object this program keeps, cleared on purpose, beside one it does not hold",
       [&](ScopedNamespace& ns, Outliving& outliving) {
         keep(outliving, "kept");
         // Closed again after writing and so not held: the clear must pass it over, and the
         // destructor must report it.
         torva::testing::writeFile("/dev/shm/" + ns.name() + ".m.other", "");
         ns.clearObjectsThisProgramKeeps();
         return std::vector<std::string>{ns.name() + ".m.other"};
       }},
  };
  // Must match the suite and name of this test, since runningTest builds the same "Suite.Name"
  // text for the report.
  const std::string test = "ScopedNamespace.WhatATestLeavesInItFailsTheTestAndIsRemoved";
  for (const auto& [left, leave] : cases) {
    // Declared outside the inner block, so the child and the memory are still there when the
    // namespace's destructor looks for leftovers.
    Outliving outliving;
    std::string name;
    std::vector<std::string> named;
    ::testing::TestPartResultArray failures;
    {
      ::testing::ScopedFakeTestPartResultReporter intercept(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      // Declared after the interceptor and so destroyed before it: the failure its destructor
      // reports lands in failures and does not fail this test.
      ScopedNamespace ns;
      // Copied, as the checks below run once the namespace is gone.
      name = ns.name();
      named = leave(ns, outliving);
    }
    const std::string message = failures.size() == 1 ? failures.GetTestPartResult(0).message() : "";
    // A failed expectation inside leave is intercepted too, so it shows up here as a failure too
    // many.
    EXPECT_EQ(failures.size(), named.empty() ? 0 : 1) << left << ": " << message;
    if (!named.empty()) named.insert(named.end(), {name, test});
    for (const std::string& text : named)
      EXPECT_NE(message.find(text), std::string::npos) << left << ": " << text << " in " << message;
    // The dot keeps a longer name out: "t1_2." is no prefix of an entry of "t1_21".
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm"))
      EXPECT_FALSE(e.path().filename().string().starts_with(name + ".")) << left << ": " << e.path();
    if (outliving.child.pid() > 0) {
      // The namespace kills by pid but does not reap, so the child is reaped here. A killed one
      // gives 128 + 9 = 137, and -1 would mean it had not ended in time.
      EXPECT_NE(outliving.child.wait(), -1) << left << ": still running";
    }
  }
}

TEST(WaitForChild, AnswersTheExitCodeOrKillsAChildThatOutlivesTheTimeout) {
  pid_t quick = ::fork();
  // _exit leaves the forked copy at once, without running the test program's exit handlers or
  // flushing its copied buffers.
  if (quick == 0) ::_exit(7);
  EXPECT_EQ(torva::testing::waitForChild(quick), 7);
  pid_t stuck = ::fork();
  if (stuck == 0) {
    ::pause();
    ::_exit(0);
  }
  // The child sleeps in pause until a signal comes, so the 50ms run out; waitForChild then kills
  // it, reaps it and answers -1.
  EXPECT_EQ(torva::testing::waitForChild(stuck, 50ms), -1);
  EXPECT_NE(::kill(stuck, 0), 0) << "the stuck child is killed and reaped";
}

TEST(WaitUntil, EndsAsSoonAsTheConditionHoldsOrWhenTimeIsUp) {
  std::atomic<bool> set{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    set = true;
  });
  // The condition holds after about 20ms. The 10s are there for a slow machine and are not used up
  // when the wait ends early.
  EXPECT_TRUE(torva::testing::waitUntil([&] { return set.load(); }, 10s, 1ms));
  setter.join();
  int asked = 0;
  auto begun = std::chrono::steady_clock::now();
  // Never true, as asked counts up from 0, so the time limit alone ends this wait while asked
  // records the polls.
  EXPECT_FALSE(torva::testing::waitUntil([&] { return ++asked < 0; }, 50ms, 10ms));
  EXPECT_GE(std::chrono::steady_clock::now() - begun, 50ms);
  // 50ms at 10ms steps allows about five polls, but a busy machine may manage fewer; two already
  // prove that it asks again.
  EXPECT_GE(asked, 2);
}

TEST(Loopback, AListenerTakesAConnectionAndAClosedPortRefusesOne) {
  int port = 0;
  // The listener binds to port 0, which lets the system choose a free port, and hands back the
  // number chosen.
  int listener = torva::testing::listenOnLoopback(port);
  ASSERT_GT(port, 0);
  int client = torva::testing::connectToLoopback(port);
  // Ends the test if the connection failed, since the accept below would then block for good.
  ASSERT_GE(client, 0);
  // The system completes a connection from the listener's backlog, so connect could succeed before
  // this call in the same thread.
  int accepted = ::accept(listener, nullptr, nullptr);
  EXPECT_GE(accepted, 0);
  ::close(accepted);
  ::close(client);
  ::close(listener);
  EXPECT_EQ(torva::testing::connectToLoopback(port), -1) << "nothing listens there any more";
}

}  // namespace
