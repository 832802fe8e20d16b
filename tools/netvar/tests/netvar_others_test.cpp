// What other processes on the computer may do to a NetVar read through the
// netvar tool: a holder of the NetVar that dies inside its hold, a client
// stopped in its turn at the object broker, another account's locks in the
// shared-memory folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "shmlib.h"
#include "torva/broker_protocol.h"
#include "torva/shared_memory.h"
#include "torva/stepped_process.h"
#include "torva/sync.h"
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

// A client is stopped (Ctrl-Z, or a machine short of memory) in its turn at
// the object broker, after it asked and before it took its reply, for longer
// than any client needs. A living client keeps its turn: the clients behind
// it wait, as for any living lock holder, and once it goes on every request
// gets its own reply. (The broker is stopped for a moment so that the client
// can be stopped just after it asked.)
TEST(NetVarOthers, AClientStoppedInItsTurnAtTheBrokerKeepsItWhileTheOthersWait) {
  ScopedNamespace ns;
  Broker broker;
  std::error_code ec;
  torva::Event asked = torva::Event::open(torva::broker::kRequestEvent, ec);
  ASSERT_TRUE(asked) << ec.message();
  broker.process().signal(SIGSTOP);
  ChildProcess stopped;
  stopped.start(binPath("netvar"), {"set-int", "stopped", "0", "1"});
  ASSERT_EQ(asked.wait(1min), torva::WaitResult::signaled) << stopped.err();
  ASSERT_TRUE(asked.set());  // the request is the broker's to take
  stopped.signal(SIGSTOP);
  broker.process().signal(SIGCONT);

  constexpr int kOthers = 6;
  ChildProcess others[kOthers];
  for (int i = 0; i < kOthers; ++i)
    others[i].start(binPath("netvar"), {"set-int", "other" + std::to_string(i), "0", std::to_string(100 + i)});
  EXPECT_EQ(others[0].wait(3s), -1) << "served while a living client held the turn";
  for (ChildProcess& other : others) EXPECT_TRUE(other.running()) << "served while a living client held the turn";

  stopped.signal(SIGCONT);
  EXPECT_EQ(stopped.wait(1min), 0) << "-1: the stopped client hung\n" << stopped.err();
  for (ChildProcess& other : others) EXPECT_EQ(other.wait(1min), 0) << "-1: hung\n" << other.err();
  std::vector<std::pair<std::string, std::string>> values{{"stopped", "1\n"}};
  for (int i = 0; i < kOthers; ++i) values.emplace_back("other" + std::to_string(i), std::to_string(100 + i) + "\n");
  for (const auto& [netvar, value] : values) {
    ChildProcess reader;
    reader.start(binPath("netvar"), {"get-int", netvar, "0"});
    EXPECT_EQ(reader.wait(1min), 0) << netvar << ": " << reader.err();
    EXPECT_EQ(reader.out(), value) << netvar;
  }
}

// A forked child that is killed, stopped or not, when the test ends.
struct KilledAtTheEnd {
  pid_t pid = -1;
  ~KilledAtTheEnd() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    torva::testing::waitForChild(pid);
  }
};

// Whether the process is stopped and holds neither an exclusive lock nor
// any lock on the file guard (/proc/locks names a file by its inode).
bool stoppedHoldingNoLock(pid_t pid, const std::string& guard) {
  const std::string stat = torva::testing::readFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name = stat.rfind(')');
  if (name == std::string::npos || stat.compare(name, 3, ") T") != 0) return false;
  struct stat guardFile {};
  const std::string guardInode =
      ::stat(guard.c_str(), &guardFile) == 0 ? ":" + std::to_string(guardFile.st_ino) + " " : std::string();
  const std::string holder = " " + std::to_string(pid) + " ";
  std::istringstream locks(torva::testing::readFile("/proc/locks"));
  for (std::string line; std::getline(locks, line);) {
    if (line.find(holder) == std::string::npos) continue;
    if (line.find(" WRITE ") != std::string::npos) return false;
    if (!guardInode.empty() && line.find(guardInode) != std::string::npos) return false;
  }
  return true;
}

// Stops the process (SIGSTOP) where it holds no exclusive lock, such as the
// namespace's creation lock, which every process of the namespace takes for
// a moment to open, make or let go of an object, and no hold on the broker's
// liveness guard, which a client takes for a moment to see that its broker
// lives: stopped inside either, the client would hold up the new broker's
// start.
bool stopOutsideLocks(pid_t pid, const ScopedNamespace& ns) {
  const std::string guard = "/dev/shm/" + ns.name() + ".g." + torva::broker::kLivenessGuard;
  return torva::testing::waitUntil([&] {
    kill(pid, SIGSTOP);
    if (torva::testing::waitUntil([&] { return stoppedHoldingNoLock(pid, guard); }, 100ms, 1ms)) return true;
    kill(pid, SIGCONT);
    return false;
  }, 1min, 1ms);
}

// The broker is killed and started anew while a client that lives on (a
// server, say) is in its turn, and the client is stopped meanwhile, so it
// does not see the broker go: the broker had taken its request, answered
// it (perhaps without the event that wakes the client), or seen its answer
// taken, but not given the turn back; or the broker died before it took
// the request, and the client, finding it gone, gave up waiting for its
// answer. The new broker finishes that turn (answering the request where no
// answer came and the client still waits for one), so neither the client
// nor those behind it wait for as long as it lives. An object the old broker
// made and nobody had opened yet ends with it; the client then has the new
// broker make it anew, so it has its NetVar whatever the stage.
TEST(NetVarOthers, ABrokerStartedAnewFinishesTheTurnItsPredecessorLeft) {
  namespace protocol = torva::broker;
  enum class Stage { taken, answered, answerTaken, givenUp };
  const std::pair<Stage, const char*> stages[] = {{Stage::taken, "request taken"},
                                                  {Stage::answered, "answered"},
                                                  {Stage::answerTaken, "answer taken"},
                                                  {Stage::givenUp, "given up by the client"}};
  for (const auto& [stage, what] : stages) {
    SCOPED_TRACE(what);
    ScopedNamespace ns;
    ChildProcess broker;
    broker.start(binPath("objbroker"), {});
    ASSERT_TRUE(broker.waitForOutput("serving")) << broker.err();
    std::error_code ec;
    torva::SharedMemory memory = torva::SharedMemory::open(protocol::kRequestMemory, ec);
    auto* area = memory ? static_cast<protocol::Request*>(memory.map(ec)) : nullptr;
    ASSERT_TRUE(area) << ec.message();
    std::atomic_ref<std::int32_t> asker(area->asker), answered(area->answered);

    int made[2];
    ASSERT_EQ(pipe2(made, O_NONBLOCK), 0);
    KilledAtTheEnd client;
    // The client that gives up, held where it has: its next request would
    // end it for want of a broker.
    std::optional<torva::testing::SteppedProcess> givingUp;
    {
      // Held still until the client has asked, then stepped to the stage.
      torva::testing::SteppedProcess stepped(broker.pid());
      ASSERT_TRUE(stepped.seized()) << std::strerror(errno);
      client.pid = fork();
      if (client.pid == 0) {
        char result = assignNetInt("kept", 0, 1, 1) == 0 ? 1 : 2;
        if (write(made[1], &result, 1) != 1) _exit(2);
        for (;;) pause();
      }
      ASSERT_TRUE(torva::testing::waitUntil([&] { return asker.load() == client.pid; }, 1min)) << "it never asked";
      if (stage == Stage::givenUp) {
        givingUp.emplace(client.pid);
        ASSERT_TRUE(givingUp->seized()) << std::strerror(errno);
      } else {
        ASSERT_TRUE(stopOutsideLocks(client.pid, ns)) << "never stopped outside a lock";
        ASSERT_TRUE(stepped.stepUntil([&] {
          return stage == Stage::taken ? asker.load() != client.pid : answered.load() == client.pid;
        })) << "the broker never got there";
      }
      if (stage == Stage::answerTaken) {
        // On until the answer has woken the client and it has taken it.
        kill(client.pid, SIGCONT);
        ASSERT_TRUE(stepped.stepUntil([&] { return answered.load() != client.pid; })) << "never taken";
        ASSERT_TRUE(stopOutsideLocks(client.pid, ns)) << "never stopped outside a lock";
      }
      broker.signal(SIGKILL);
    }
    EXPECT_EQ(broker.wait(1min), 128 + SIGKILL);
    if (givingUp) {
      ASSERT_TRUE(givingUp->stepUntil([&] { return answered.load() == -client.pid; })) << "it never gave up";
    }
    Broker successor;
    givingUp.reset();
    kill(client.pid, SIGCONT);

    close(made[1]);
    char result = 0;
    EXPECT_TRUE(torva::testing::waitUntil([&] { return read(made[0], &result, 1) == 1; }, 1min))
        << "the client never had its NetVar";
    close(made[0]);
    EXPECT_EQ(result, 1);
    ChildProcess other;
    other.start(binPath("netvar"), {"set-int", "other", "0", "5"});
    EXPECT_EQ(other.wait(1min), 0) << "-1: held up behind the living client\n" << other.err();
    for (const auto& [netvar, value] : {std::pair{"kept", "1\n"}, std::pair{"other", "5\n"}}) {
      ChildProcess reader;
      reader.start(binPath("netvar"), {"get-int", netvar, "0"});
      EXPECT_EQ(reader.wait(1min), 0) << netvar << ": " << reader.err();
      EXPECT_EQ(reader.out(), value) << netvar;
    }
    torva::unmapView(area, ec);
  }
}

constexpr uid_t kNobody = 65534;

// Makes a forked child of a test run as root the account nobody.
bool becomeNobody() { return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0; }

// The broker starts, a NetVar is set and read back through the netvar tool,
// and once the broker has stopped nothing of the namespace is left (so
// neither is anything that was in its way).
void expectTheNamespaceServesAndEmpties(const ScopedNamespace& ns) {
  {
    ChildProcess broker, writer, reader;
    broker.start(binPath("objbroker"), {});
    EXPECT_TRUE(broker.waitForOutput("serving")) << broker.err();
    writer.start(binPath("netvar"), {"set-int", "shared", "0", "7"});
    EXPECT_EQ(writer.wait(), 0) << "-1: held up\n" << writer.err();
    reader.start(binPath("netvar"), {"get-int", "shared", "0"});
    EXPECT_EQ(reader.wait(), 0) << "-1: held up\n" << reader.err();
    EXPECT_EQ(reader.out(), "7\n");
    EXPECT_EQ(broker.stop(), 0) << broker.err();
  }
  EXPECT_EQ(ns.objects(), std::vector<std::string>{});
}

// Another account (nobody) holding a flock on path, on a file that account
// made (mode 0644) when create is set, for the object's life.
class AnotherAccountsLock {
 public:
  AnotherAccountsLock(const std::string& path, bool create, int operation) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      if (!becomeNobody()) _exit(1);
      int fd = create ? open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644)
                      : open(path.c_str(), O_RDONLY | O_CLOEXEC);
      char byte = 1;
      if (fd < 0 || flock(fd, operation) != 0 || write(ready[1], &byte, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    held_ = pid_ > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~AnotherAccountsLock() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    torva::testing::waitForChild(pid_);
  }
  AnotherAccountsLock(const AnotherAccountsLock&) = delete;
  AnotherAccountsLock& operator=(const AnotherAccountsLock&) = delete;
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// Another account can lock the shared-memory folder, and can make files
// there under the names of a namespace before the namespace's owner does:
// none of its locks holds up a read or the start of the broker. (A lock
// held for good: a read that answers at all was not held up by it.)
TEST(NetVarOthers, AnotherAccountsLocksHoldUpNoReadNorTheBroker) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another account needs root";
  struct Case {
    const char* locked;
    std::string file;  // in /dev/shm, after the namespace's name
    bool create;
    int operation;
  } cases[] = {
      {"the shared-memory folder itself", "", false, LOCK_EX},
      {"a lock file of the namespace made by that account", ".lock", true, LOCK_EX},
      {"a broker guard of the namespace made by that account", ".g.SharedObjectBroker", true, LOCK_SH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locked);
    ScopedNamespace ns;
    std::string path = c.file.empty() ? "/dev/shm" : "/dev/shm/" + ns.name() + c.file;
    AnotherAccountsLock other(path, c.create, c.operation);
    ASSERT_TRUE(other.held()) << "cannot lock " << path << " as another account";
    expectTheNamespaceServesAndEmpties(ns);
  }
}

// What another account, or this one by mistake, may leave at a name of the
// namespace in the shared-memory folder.
enum class Entry { directory, socket, link };

// The names an entry planted at path takes, made before the planter forks.
// away is a folder of this account's, outside the shared-memory folder.
struct Planted {
  Planted(std::string at, std::string away)
      : path(std::move(at)), folder(path + "/left"), file(folder + "/file"), target(path + ".target"),
        away(std::move(away)) {}
  std::string path, folder, file, target, away;
};

// Puts an entry of that kind at its path: a directory that holds a folder
// with a file and a link to away, a socket, or a link to path.target, a name
// of the namespace that nothing must make. Only system calls: it runs in a
// forked child.
bool plant(Entry entry, const Planted& at) {
  switch (entry) {
    case Entry::directory: {
      int fd = -1;
      bool made = mkdir(at.path.c_str(), 0755) == 0 && mkdir(at.folder.c_str(), 0755) == 0 &&
                  (fd = open(at.file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) >= 0 &&
                  symlink(at.away.c_str(), (at.folder + "/away").c_str()) == 0;
      if (fd >= 0) close(fd);
      return made;
    }
    case Entry::socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (at.path.size() >= sizeof address.sun_path) return false;
      std::memcpy(address.sun_path, at.path.c_str(), at.path.size() + 1);
      int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      bool bound = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      if (s >= 0) close(s);
      return bound;
    }
    case Entry::link:
      return symlink(at.target.c_str(), at.path.c_str()) == 0;
  }
  return false;
}

// Plants each kind of entry at each name the namespace needs before its
// broker starts, as that account, and expects the namespace to serve.
void expectEntriesInTheWayAreRemoved(bool asNobody) {
  struct Place {
    const char* what;
    const char* file;  // in /dev/shm, after the namespace's name
  } places[] = {
      {"the namespace's lock file", ".lock"},
      {"a NetVar's semaphore", ".s.NetVarSem_shared"},
      {"the broker's liveness guard", ".g.SharedObjectBroker"},
      {"the broker's request area", ".m.SharedObjectRequest"},
  };
  const std::pair<Entry, const char*> entries[] = {
      {Entry::directory, "directory"}, {Entry::socket, "socket"}, {Entry::link, "symbolic link"}};
  for (const Place& place : places) {
    for (const auto& [entry, kind] : entries) {
      SCOPED_TRACE(std::string(kind) + " at " + place.what);
      ScopedNamespace ns;
      torva::testing::TempDir away;
      const std::string kept = away.file("kept");
      ASSERT_TRUE(std::ofstream(kept) << "kept");
      const Planted at("/dev/shm/" + ns.name() + place.file, away.path());
      pid_t planter = fork();
      if (planter == 0) _exit((!asNobody || becomeNobody()) && plant(entry, at) ? 0 : 1);
      ASSERT_EQ(torva::testing::waitForChild(planter), 0) << "cannot plant at " << at.path;
      expectTheNamespaceServesAndEmpties(ns);
      // The directory's removal followed none of its links.
      EXPECT_TRUE(std::filesystem::exists(kept));
    }
  }
}

// Left by another account, each is removed and the object made anew.
TEST(NetVarOthers, AnotherAccountsEntriesInTheWayOfTheNamespaceAreRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another account needs root";
  expectEntriesInTheWayAreRemoved(true);
}

TEST(NetVarOthers, ThisAccountsEntriesInTheWayOfTheNamespaceAreRemoved) { expectEntriesInTheWayAreRemoved(false); }

// Where this account may not remove what is in the way (another account's
// entry in the sticky shared-memory folder), the broker does not start, and
// says which entry it is and whose. Here root's directories are in the way
// of nobody's namespace.
TEST(NetVarOthers, AnEntryThisAccountMayNotRemoveIsNamedWithItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another account needs root";
  for (const char* file : {".lock", ".g.SharedObjectBroker"}) {
    SCOPED_TRACE(file);
    ScopedNamespace ns;
    const std::string path = "/dev/shm/" + ns.name() + file;
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    const std::string program = binPath("objbroker");
    int errors[2];
    ASSERT_EQ(pipe(errors), 0);
    pid_t broker = fork();
    if (broker == 0) {
      if (!becomeNobody() || dup2(errors[1], 2) < 0 || setenv("TORVA_MSGLOG", "/dev/null", 1) != 0) _exit(126);
      execl(program.c_str(), program.c_str(), nullptr);
      _exit(127);
    }
    close(errors[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    close(errors[0]);
    const int rc = torva::testing::waitForChild(broker);
    if (rc == 127) GTEST_SKIP() << "the account nobody cannot run " << program;
    EXPECT_EQ(rc, 1) << said;
    EXPECT_NE(said.find(path + " is a directory of account root (uid 0), in the way of this account's shared "
                               "objects, and cannot be removed: Operation not permitted\n"),
              std::string::npos)
        << said;
    EXPECT_TRUE(std::filesystem::is_directory(path));
    // Planted by this test, so removed by it; the refused broker's lock file
    // stays beside an entry of its namespace, as it does beside any other.
    std::filesystem::remove_all(path);
    std::filesystem::remove("/dev/shm/" + ns.name() + ".lock");
  }
}

}  // namespace
