// What other processes on the computer may do to a NetVar read through the
// netvar tool: a holder of the NetVar that dies inside its hold.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "shmlib.h"
#include "torva/testing.h"

namespace {

using namespace std::chrono_literals;
using torva::testing::binPath;
using torva::testing::Broker;
using torva::testing::ChildProcess;
using torva::testing::ScopedNamespace;

// The holder is stopped inside its hold, as a debugger or the scheduler may
// stop it, and killed there. While it lives the read waits for it (past two
// of the waiter's looks at the holder); once it is dead the read answers,
// and the take-over is logged with the NetVar and the dead process.
TEST(NetVarOthers, AReadAnswersOnceTheNetVarsHolderIsKilledInsideItsHold) {
  ScopedNamespace ns;
  Broker broker;
  torva::testing::TempDir dir;
  const std::string log = dir.file("messages");
  ASSERT_EQ(assignNetInt("held", 0, 1, 5), 0);
  ChildProcess holder;
  holder.start(binPath("netvar_holder_probe"), {"held"});
  ASSERT_TRUE(holder.waitForOutput("holding\n")) << holder.err();
  holder.signal(SIGSTOP);

  ChildProcess reader;
  reader.start(binPath("netvar"), {"get-int", "held", "0"}, {{"TORVA_MSGLOG", log}});
  EXPECT_EQ(reader.wait(2500ms), -1) << "the lock was taken from a living holder";
  const pid_t dead = holder.pid();
  holder.signal(SIGKILL);
  ASSERT_EQ(reader.wait(), 0) << "-1: the read still waits for the dead holder\n" << reader.err();
  EXPECT_EQ(reader.out(), "5\n");
  EXPECT_NE(torva::testing::readFile(log).find("2\t4\tlock " + ns.name() + ".s.NetVarSem_held was held by process " +
                                               std::to_string(dead) + ", which ended without releasing it"),
            std::string::npos)
      << torva::testing::readFile(log);
  EXPECT_EQ(holder.wait(), 128 + SIGKILL);
}

}  // namespace
