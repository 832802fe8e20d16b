// What the tests of every subsystem need to run side by side under ctest -j:
// a namespace of named objects of their own, free ports, temporary
// directories, and child processes that are always stopped.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace torva::testing {

// Sets TORVA_NS to a name no other test uses, and restores the previous
// value on destruction. A test ends with nothing of its namespace left: every
// process it started there has ended, and its objects are gone with them. On
// destruction whatever is still there is reported as a failure, naming the
// namespace, the test that made it and each file and process left, and then
// removed (entries of any kind; processes are killed), so nothing stays.
class ScopedNamespace {
 public:
  ScopedNamespace();
  // Of that name, which no other test may use: another namespace's name with
  // a suffix no generated name has ("-1"), say, for namespaces that share a
  // beginning.
  explicit ScopedNamespace(std::string name);
  ~ScopedNamespace();
  ScopedNamespace(const ScopedNamespace&) = delete;
  ScopedNamespace& operator=(const ScopedNamespace&) = delete;
  const std::string& name() const { return name_; }
  // Names of the shared-memory files of this namespace that exist now.
  std::vector<std::string> objects() const;
  // For a test that killed processes of the namespace on purpose: their
  // objects stay until something opens them, and are removed here instead,
  // once every process of the namespace has ended (those they started may
  // end after them; waited for a minute at most, else the test fails).
  void clearObjectsOfKilledProcesses() const;
  // For a test of code that keeps objects for the life of its program (the
  // test program here), as a readout keeps its NetVars mapped: those this
  // program holds are removed, and the lock file once nothing else is left.
  // What other processes left is still reported.
  void clearObjectsThisProgramKeeps() const;

 private:
  static void remove(const std::vector<std::string>& entries);

  std::string name_;
  std::string previous_;
  bool hadPrevious_;
  std::string madeBy_;  // the test, or the suite, that made it
};

// A directory in TMPDIR (default /tmp) removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A port free for UDP and TCP, with its + 100 and + 101, kept from every
// other test until this process ends. Throws std::runtime_error when none is.
int freeUdpPort();

// 127.0.0.1 at port (0: any port the kernel chooses).
sockaddr_in loopbackAddress(int port);
// A TCP socket listening on 127.0.0.1 at a port the kernel chose, stored in
// port. Throws std::runtime_error when it cannot be made.
int listenOnLoopback(int& port, int backlog = 1);
// A TCP connection to 127.0.0.1:port, or -1 when it is refused.
int connectToLoopback(int port);

// Sleeps the calling thread (waitUntil's pause, kept out of this header).
void pauseFor(std::chrono::microseconds pause);

// Asks condition every pause until it holds (true) or the timeout has passed
// (false): the one way tests wait for another process or thread to get
// somewhere.
template <class Condition>
bool waitUntil(Condition&& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10),
               std::chrono::microseconds pause = std::chrono::milliseconds(5)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    pauseFor(pause);
  }
}

// The build tree (TORVA_BUILD_DIR, set by ctest), its bin/ and lib/ folders,
// and the register classes in lib/'s class folder.
std::string buildDir();
std::string binPath(const std::string& program);
std::string libPath(const std::string& library);
std::string classPath(const std::string& className);
// The class folder of a library folder: where a program whose platform
// library was loaded from libraryDir looks for class names.
std::string classFolderOf(const std::string& libraryDir);
// The folder that stands in for lib/ in tests: a link to the platform
// library and a class folder of the test classes (ersTestStore ...). With it
// on LD_LIBRARY_PATH a ParamServer looks for class names there.
std::string testLibraryDir();
std::string testClassPath(const std::string& className);

void writeFile(const std::string& path, const std::string& contents);
std::string readFile(const std::string& path);

// Makes a forked child of a test run as root the account nobody, so that
// what it makes is another account's; false when it cannot.
bool becomeNobody();

// CPU time (user and system) used so far by a process and every process it
// started that still runs, in steps of the system's clock tick.
std::chrono::microseconds processTreeCpu(pid_t pid);

// Whether the process catches sig and holds it back now: the RPC library
// holds back every signal while a call waits for its answer. A handler is
// asked for too, since a process may hold signals back before it installs
// one (the thread sanitizer's runtime does, in a child just forked).
bool holdsBack(pid_t pid, int sig);

// Whether sig was sent to the process and waits to be taken (a stopped
// process, say, or one that holds it back).
bool signalPending(pid_t pid, int sig);

// A process stopped (SIGSTOP) for this object's life, and let go on
// (SIGCONT) after, whatever the test found meanwhile.
class Paused {
 public:
  explicit Paused(pid_t pid);
  ~Paused();
  Paused(const Paused&) = delete;
  Paused& operator=(const Paused&) = delete;

 private:
  pid_t pid_;
};

// The exit code of a forked child (128 + signal when a signal ended it) once
// it has ended; after the timeout it is killed and -1 is answered.
int waitForChild(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A program started with its standard output and error captured to files in
// TMPDIR (default /tmp). It holds one program at a time: starting another, or
// the destructor, kills the last one (SIGKILL) if it is still running and
// removes its capture files.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // env entries are added to (or replace in) the test's own environment.
  void start(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env = {},
             const std::string& workingDir = "");
  bool running();
  // Exit code, 128 + signal when killed, -1 on timeout; 125 when the capture
  // files could not be made, 126 when workingDir cannot be entered, 127 when
  // the program could not be started.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void signal(int sig);
  // Sends SIGTERM, then SIGKILL after the grace period; returns the exit code.
  int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
  std::string out() const;
  std::string err() const;
  // Waits until standard output contains text; false on timeout or exit.
  bool waitForOutput(const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
  pid_t pid() const { return pid_; }

 private:
  void discard();

  pid_t pid_ = -1;
  int status_ = -1;
  bool exited_ = false;
  std::string outFile_, errFile_;
};

// The object broker of the current namespace, running for the object's life.
// Make the ScopedNamespace first so the broker starts inside it.
class Broker {
 public:
  Broker();
  ~Broker() { process_.stop(); }
  ChildProcess& process() { return process_; }

 private:
  ChildProcess process_;
};

}  // namespace torva::testing
