// What other processes on the computer may do to a NetVar read through the
// netvar tool: a holder of the NetVar that dies inside its hold, a client
// stopped in its turn at the object broker or while it looks whether the
// broker lives, another account's locks and entries in the shared-memory
// folder.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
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
#include "torva/broker_turn.h"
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

// Reads each NetVar (slot 0) through the netvar tool and expects its value.
void expectNetVars(const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [netvar, value] : values) {
    ChildProcess reader;
    reader.start(binPath("netvar"), {"get-int", netvar, "0"});
    EXPECT_EQ(reader.wait(1min), 0) << netvar << ": " << reader.err();
    EXPECT_EQ(reader.out(), value) << netvar;
  }
}

// Clients that each set a NetVar of their own, other<i>, to 100 + i.
constexpr int kOthers = 6;
void startOthers(ChildProcess (&others)[kOthers]) {
  for (int i = 0; i < kOthers; ++i)
    others[i].start(binPath("netvar"), {"set-int", "other" + std::to_string(i), "0", std::to_string(100 + i)});
}

// What a client that set first to value and the others read back.
std::vector<std::pair<std::string, std::string>> valuesWithOthers(const std::string& first, const std::string& value) {
  std::vector<std::pair<std::string, std::string>> values{{first, value + "\n"}};
  for (int i = 0; i < kOthers; ++i) values.emplace_back("other" + std::to_string(i), std::to_string(100 + i) + "\n");
  return values;
}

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

  ChildProcess others[kOthers];
  startOthers(others);
  EXPECT_EQ(others[0].wait(3s), -1) << "served while a living client held the turn";
  for (ChildProcess& other : others) EXPECT_TRUE(other.running()) << "served while a living client held the turn";

  stopped.signal(SIGCONT);
  EXPECT_EQ(stopped.wait(1min), 0) << "-1: the stopped client hung\n" << stopped.err();
  for (ChildProcess& other : others) EXPECT_EQ(other.wait(1min), 0) << "-1: hung\n" << other.err();
  expectNetVars(valuesWithOthers("stopped", "1"));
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

// Whether the process is stopped and holds no exclusive lock.
bool stoppedHoldingNoLock(pid_t pid) {
  const std::string stat = torva::testing::readFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name = stat.rfind(')');
  if (name == std::string::npos || stat.compare(name, 3, ") T") != 0) return false;
  const std::string holder = " " + std::to_string(pid) + " ";
  std::istringstream locks(torva::testing::readFile("/proc/locks"));
  for (std::string line; std::getline(locks, line);)
    if (line.find(holder) != std::string::npos && line.find(" WRITE ") != std::string::npos) return false;
  return true;
}

// Stops the process (SIGSTOP) where it holds no exclusive lock, such as the
// namespace's creation lock, which every process of the namespace takes for
// a moment to open, make or let go of an object: stopped inside it, the
// client would hold up the new broker's start.
bool stopOutsideLocks(pid_t pid) {
  return torva::testing::waitUntil([&] {
    kill(pid, SIGSTOP);
    if (torva::testing::waitUntil([&] { return stoppedHoldingNoLock(pid); }, 100ms, 1ms)) return true;
    kill(pid, SIGCONT);
    return false;
  }, 1min, 1ms);
}

// Whether an object of the namespace is marked as one the broker keeps: the
// last the broker does in making it, before it answers.
bool markedKept(const ScopedNamespace& ns) {
  return std::ranges::any_of(ns.objects(), [](const std::string& entry) {
    struct stat st {};
    return ::stat(("/dev/shm/" + entry).c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
  });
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
        ASSERT_TRUE(stopOutsideLocks(client.pid)) << "never stopped outside a lock";
        // One instruction at a time through the object's making took over a
        // minute on a loaded machine, so the broker runs from one system
        // call to the next (a stop at a call's entry comes before the call)
        // while nothing it answers can happen between them: up to the taking
        // of the request, or up to the kept mark that ends the making.
        ASSERT_TRUE(stepped.stepUntil([&] { return stage == Stage::taken ? asker.load() != client.pid : markedKept(ns); },
                                      torva::testing::SteppedProcess::Step::systemCall))
            << "the broker never got there";
        // Between its answer and the event that wakes the client.
        if (stage != Stage::taken) {
          ASSERT_TRUE(stepped.stepUntil([&] { return answered.load() == client.pid; })) << "it never answered";
        }
      }
      if (stage == Stage::answerTaken) {
        // On until the answer has woken the client and it has taken it.
        kill(client.pid, SIGCONT);
        ASSERT_TRUE(stepped.stepUntil([&] { return answered.load() != client.pid; })) << "never taken";
        ASSERT_TRUE(stopOutsideLocks(client.pid)) << "never stopped outside a lock";
      }
      broker.signal(SIGKILL);
    }
    EXPECT_EQ(broker.wait(1min), 128 + SIGKILL);
    if (givingUp) {
      // Its mark is the last it writes before its next system call.
      ASSERT_TRUE(givingUp->stepUntil([&] { return answered.load() == -client.pid; },
                                      torva::testing::SteppedProcess::Step::systemCall))
          << "it never gave up";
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
    expectNetVars({{"kept", "1\n"}, {"other", "5\n"}});
    torva::unmapView(area, ec);
  }
}

// Whether the process has the file path open, and not the file notPath.
bool hasOpenWithout(pid_t pid, const std::string& path, const std::string& notPath) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  DIR* dir = opendir(fds.c_str());
  if (!dir) return false;
  bool found = false, other = false;
  char target[PATH_MAX];
  while (dirent* entry = readdir(dir)) {
    const ssize_t n = readlink((fds + entry->d_name).c_str(), target, sizeof target);
    if (n <= 0) continue;
    const std::string_view file(target, static_cast<std::size_t>(n));
    found = found || file == path;
    other = other || file == notPath;
  }
  closedir(dir);
  return found && !other;
}

// A client waits for its turn at the broker, which a living client holds,
// and looks about once a second whether its broker still lives. It is
// stopped inside that look (with the liveness guard open, and past the
// namespace's creation lock, which every process takes for a moment), and
// the broker is killed then. The look holds nothing a broker's start waits
// for: a new broker starts and serves the others while the client stays
// stopped, and serves the client too once it goes on.
TEST(NetVarOthers, AClientStoppedWhileItLooksWhetherTheBrokerLivesHoldsUpNoNewBroker) {
  namespace protocol = torva::broker;
  ScopedNamespace ns;
  ChildProcess broker, successor;
  broker.start(binPath("objbroker"), {});
  ASSERT_TRUE(broker.waitForOutput("serving")) << broker.err();
  torva::testing::TurnHolder turnHolder;
  ASSERT_GT(turnHolder.pid(), 0) << "no client took the turn";

  ChildProcess looking;
  looking.start(binPath("netvar"), {"set-int", "looking", "0", "3"});
  const std::string shm = "/dev/shm/" + ns.name();
  const std::string area = shm + ".m." + protocol::kRequestMemory, guard = shm + ".g." + protocol::kLivenessGuard,
                    creationLock = shm + ".lock";
  ASSERT_TRUE(torva::testing::waitUntil([&] { return hasOpenWithout(looking.pid(), area, ""); }, 1min))
      << "it never came to wait for its turn\n" << looking.err();
  ChildProcess others[kOthers];
  {
    torva::testing::SteppedProcess stepped(looking.pid());
    ASSERT_TRUE(stepped.seized()) << std::strerror(errno);
    // From one system call to the next: only they open and close files.
    ASSERT_TRUE(stepped.stepUntil([&] { return hasOpenWithout(looking.pid(), guard, creationLock); },
                                  torva::testing::SteppedProcess::Step::systemCall))
        << "it never looked whether the broker lives";
    broker.signal(SIGKILL);
    EXPECT_EQ(broker.wait(1min), 128 + SIGKILL);
    turnHolder.end();

    successor.start(binPath("objbroker"), {});
    ASSERT_TRUE(successor.waitForOutput("serving")) << successor.err();
    startOthers(others);
    for (ChildProcess& other : others) EXPECT_EQ(other.wait(1min), 0) << "-1: hung\n" << other.err();
  }
  EXPECT_EQ(looking.wait(1min), 0) << "-1: the stopped client hung\n" << looking.err();
  expectNetVars(valuesWithOthers("looking", "3"));
  EXPECT_EQ(successor.stop(), 0) << successor.err();
}

using torva::testing::becomeNobody;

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
enum class Entry { directory, deepTree, socket, link };

// Levels of the deep tree, and the descriptors the programs may hold open
// meanwhile: a removal that held a directory open for each level would run
// out of them.
constexpr int kDeepTree = 1000, kFewDescriptors = 256;

// The programs started while this object lives may hold at most
// kFewDescriptors open.
class FewDescriptors {
 public:
  FewDescriptors() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit few = saved_;
    few.rlim_cur = std::min<rlim_t>(few.rlim_cur, kFewDescriptors);
    setrlimit(RLIMIT_NOFILE, &few);
  }
  ~FewDescriptors() { setrlimit(RLIMIT_NOFILE, &saved_); }
  FewDescriptors(const FewDescriptors&) = delete;
  FewDescriptors& operator=(const FewDescriptors&) = delete;

 private:
  rlimit saved_{};
};

// The names an entry planted at path takes, made before the planter forks.
// away is a folder of this account's, outside the shared-memory folder.
struct Planted {
  Planted(std::string at, std::string away)
      : path(std::move(at)), folder(path + "/left"), file(folder + "/file"), target(path + ".target"),
        away(std::move(away)) {}
  std::string path, folder, file, target, away;
};

// Puts an entry of that kind at its path: a directory that holds a folder
// with a file and a link to away, the same at the bottom of kDeepTree
// directories one in another, a socket, or a link to path.target, a name of
// the namespace that nothing must make. Only system calls: it runs in a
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
    case Entry::deepTree: {
      int dir = mkdir(at.path.c_str(), 0755) == 0 ? open(at.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
      for (int level = 0; dir >= 0 && level < kDeepTree; ++level) {
        int next = mkdirat(dir, "d", 0755) == 0 ? openat(dir, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        close(dir);
        dir = next;
      }
      int fd = -1;
      bool made = dir >= 0 && mkdirat(dir, "left", 0755) == 0 &&
                  (fd = openat(dir, "left/file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) >= 0 &&
                  symlinkat(at.away.c_str(), dir, "left/away") == 0;
      if (fd >= 0) close(fd);
      if (dir >= 0) close(dir);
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
  const std::pair<Entry, const char*> entries[] = {{Entry::directory, "directory"},
                                                   {Entry::deepTree, "tree of 1000 levels"},
                                                   {Entry::socket, "socket"},
                                                   {Entry::link, "symbolic link"}};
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
      {
        std::optional<FewDescriptors> few;
        if (entry == Entry::deepTree) few.emplace();
        expectTheNamespaceServesAndEmpties(ns);
      }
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
