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

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "shmlib.h"
#include "torva/broker_protocol.h"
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
struct Planted {
  explicit Planted(std::string at)
      : path(std::move(at)), folder(path + "/left"), file(folder + "/file"), target(path + ".target") {}
  std::string path, folder, file, target;
};

// Puts an entry of that kind at its path: a directory that holds a folder
// with a file, a socket, or a link to path.target, a name of the namespace
// that nothing must make. Only system calls: it runs in a forked child.
bool plant(Entry entry, const Planted& at) {
  switch (entry) {
    case Entry::directory: {
      int fd = -1;
      bool made = mkdir(at.path.c_str(), 0755) == 0 && mkdir(at.folder.c_str(), 0755) == 0 &&
                  (fd = open(at.file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) >= 0;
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
      const Planted at("/dev/shm/" + ns.name() + place.file);
      pid_t planter = fork();
      if (planter == 0) _exit((!asNobody || becomeNobody()) && plant(entry, at) ? 0 : 1);
      ASSERT_EQ(torva::testing::waitForChild(planter), 0) << "cannot plant at " << at.path;
      expectTheNamespaceServesAndEmpties(ns);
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
  }
}

}  // namespace
