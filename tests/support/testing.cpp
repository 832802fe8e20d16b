#include "torva/testing.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "namespace_leftovers.h"
#include "torva/library.h"
#include "torva/process.h"
#include "torva/shared_memory.h"

extern char** environ;

namespace torva::testing {

sockaddr_in loopbackAddress(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

int listenOnLoopback(int& port, int backlog) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopbackAddress(0);
  socklen_t n = sizeof a;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    std::string why = std::strerror(errno);
    if (s >= 0) ::close(s);
    throw std::runtime_error("cannot listen on the loopback address: " + why);
  }
  port = ntohs(a.sin_port);
  return s;
}

int connectToLoopback(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a = loopbackAddress(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
  ::close(s);
  return -1;
}

void pauseFor(std::chrono::microseconds pause) { std::this_thread::sleep_for(pause); }

namespace {
std::atomic<int> counter{0};

int exitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool bindable(int type, int port) {
  int s = ::socket(AF_INET, type, 0);
  if (s < 0) return false;
  sockaddr_in a = loopbackAddress(port);
  bool free = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return free;
}

// The reservation is a socket bound to a name of the abstract namespace,
// which the system frees when this process ends: nothing is left on disc, and
// no test running beside it is handed the same port; a second bind of the
// name by this process fails too. Answers the socket, or -1.
int reserve(int port) {
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const std::string name = "torva-test-port-" + std::to_string(port);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path + 1, name.data(), name.size());  // sun_path[0] 0: abstract
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), length) == 0) return fd;
  ::close(fd);
  return -1;
}

// TMPDIR, or /tmp.
std::string temporaryFolder() { return std::filesystem::temp_directory_path().string(); }
}  // namespace

// Ports come from below the kernel's ephemeral range, where no client socket
// of a concurrent test is put, in blocks of 200: a test's server may listen
// at its port + 100 and + 101 (the tape server's data links), and those are
// never handed out themselves.
int freeUdpPort() {
  constexpr int kFirst = 20000, kBlocks = 50, kBlock = 200, kPerBlock = 98;
  constexpr int kCandidates = kBlocks * kPerBlock;
  const int start = static_cast<int>((::getpid() * 7919L + counter++ * 101L) % kCandidates);
  for (int i = 0; i < kCandidates; ++i) {
    int n = (start + i) % kCandidates;
    int port = kFirst + n / kPerBlock * kBlock + n % kPerBlock;
    int lock = reserve(port);
    if (lock < 0) continue;
    bool free = true;
    for (int p : {port, port + 100, port + 101})
      free = free && bindable(SOCK_DGRAM, p) && bindable(SOCK_STREAM, p);
    if (free) return port;
    ::close(lock);
  }
  throw std::runtime_error("no free port for a test between 20000 and 30000");
}

ScopedNamespace::ScopedNamespace()
    : ScopedNamespace("t" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
                      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 100000)) {}

ScopedNamespace::ScopedNamespace(std::string name)
    : name_(std::move(name)), madeBy_(leftovers::runningTest()) {
  const char* prev = std::getenv("TORVA_NS");
  hadPrevious_ = prev != nullptr;
  if (prev) previous_ = prev;
  ::setenv("TORVA_NS", name_.c_str(), 1);
}

ScopedNamespace::~ScopedNamespace() {
  // A process still running could make objects again once they are removed.
  const std::vector<leftovers::Process> running = leftovers::processesIn(name_);
  leftovers::kill(running, name_);
  const std::vector<std::string> files = objects();
  const std::set<std::string> held = leftovers::heldHere();
  remove(files);
  if (hadPrevious_)
    ::setenv("TORVA_NS", previous_.c_str(), 1);
  else
    ::unsetenv("TORVA_NS");
  if (running.empty() && files.empty()) return;
  std::string text = leftovers::namespaceOf(name_, madeBy_) + " was not left empty:";
  if (!running.empty()) text += "\n  still running (killed now):" + leftovers::listed(running);
  if (!files.empty()) {
    text += "\n  left in /dev/shm (removed now):";
    for (const auto& f : files) text += " " + f + (held.contains(f) ? " (held by this program)" : "");
  }
  leftovers::report(text);
}

void ScopedNamespace::clearObjectsOfKilledProcesses() const {
  // A process still running could lose objects it holds, or make them again.
  if (waitUntil([&] { return leftovers::processesIn(name_).empty(); }, std::chrono::minutes(1)))
    remove(objects());
  else
    leftovers::report(leftovers::namespaceOf(name_, madeBy_) + " is not cleared while processes of it still run:" +
                      leftovers::listed(leftovers::processesIn(name_)));
}

void ScopedNamespace::clearObjectsThisProgramKeeps() const {
  const std::set<std::string> held = leftovers::heldHere();
  std::vector<std::string> kept;
  for (const auto& f : objects())
    if (held.contains(f)) kept.push_back(f);
  remove(kept);
  // The lock file goes with the namespace's last object.
  if (const std::vector<std::string> left = objects(); left == std::vector<std::string>{name_ + ".lock"}) remove(left);
}

void ScopedNamespace::remove(const std::vector<std::string>& entries) {
  // Whatever is there, a directory with its contents too.
  std::error_code ec;
  for (const auto& f : entries) std::filesystem::remove_all("/dev/shm/" + f, ec);
}

std::vector<std::string> ScopedNamespace::objects() const {
  std::vector<std::string> found;
  std::string prefix = name_ + ".";
  if (DIR* d = ::opendir("/dev/shm")) {
    while (dirent* e = ::readdir(d)) {
      std::string f = e->d_name;
      if (f.compare(0, prefix.size(), prefix) == 0) found.push_back(f);
    }
    ::closedir(d);
  }
  return found;
}

TempDir::TempDir() {
  std::string pattern = temporaryFolder() + "/torva-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + temporaryFolder());
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {

// The nearest folder at or above p that holds bin/ and lib/; empty if none.
std::filesystem::path buildFolderAbove(std::filesystem::path p) {
  for (; !p.empty() && p != p.root_path(); p = p.parent_path())
    if (std::filesystem::exists(p / "bin") && std::filesystem::exists(p / "lib")) return p;
  return {};
}

}  // namespace

std::string buildDir() {
  const char* d = std::getenv("TORVA_BUILD_DIR");
  if (d && *d) return d;
  // Test and benchmark programs lie inside the build; a benchmark may be run
  // from anywhere, such as the top of the tree.
  for (const std::filesystem::path& from : {std::filesystem::path(torva::programDirectory()),
                                            std::filesystem::current_path()})
    if (std::filesystem::path found = buildFolderAbove(from); !found.empty()) return found.string();
  return ".";
}

std::string binPath(const std::string& program) { return buildDir() + "/bin/" + program; }
std::string libPath(const std::string& library) { return buildDir() + "/lib/" + torva::libraryFileName(library); }
std::string classFolderOf(const std::string& libraryDir) { return libraryDir + "/" TORVA_CLASS_FOLDER; }
std::string classPath(const std::string& className) {
  return classFolderOf(buildDir() + "/lib") + "/" + torva::libraryFileName(className);
}
std::string testLibraryDir() { return buildDir() + "/" TORVA_TEST_LIBRARY_FOLDER; }
std::string testClassPath(const std::string& className) {
  return classFolderOf(testLibraryDir()) + "/" + torva::libraryFileName(className);
}

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << contents;
  f.close();  // what the buffer still holds may fail to reach the disc too
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool becomeNobody() {
  constexpr uid_t kNobody = 65534;
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

int waitForChild(pid_t pid, std::chrono::milliseconds timeout) {
  int status = 0;
  if (waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) != 0; }, timeout)) return exitCode(status);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

ChildProcess::~ChildProcess() { discard(); }

void ChildProcess::discard() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
    exited_ = true;
  }
  for (std::string* file : {&outFile_, &errFile_}) {
    if (!file->empty()) ::unlink(file->c_str());
    file->clear();
  }
}

void ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const std::string& workingDir) {
  discard();
  static std::atomic<int> serial{0};
  std::string stem = temporaryFolder() + "/torva-child-" + std::to_string(::getpid()) + "-" +
                     std::to_string(serial++);
  outFile_ = stem + ".out";
  errFile_ = stem + ".err";
  exited_ = false;
  // Everything the child needs is made before the fork: between fork and
  // exec a child of a test with threads may call nothing that allocates.
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    std::string_view entry = *e;
    if (!env.contains(std::string(entry.substr(0, entry.find('='))))) environment.emplace_back(entry);
  }
  for (const auto& [k, v] : env) environment.push_back(k + "=" + v);
  std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
  for (auto& e : environment) envp.push_back(e.data());
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  envp.push_back(nullptr);
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int out = ::open(outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = ::open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Without its capture files the program's output would be lost unseen.
    if (out < 0 || err < 0 || null < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::dup2(null, 0) < 0)
      ::_exit(125);
    if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
}

bool ChildProcess::running() {
  if (pid_ <= 0 || exited_) return false;
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
  return !exited_;
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (!waitUntil([this] { return !running(); }, timeout) || pid_ <= 0) return -1;
  return exitCode(status_);
}

void ChildProcess::signal(int sig) {
  if (running()) ::kill(pid_, sig);
}

int ChildProcess::stop(std::chrono::milliseconds grace) {
  signal(SIGTERM);
  int rc = wait(grace);
  if (rc == -1 && running()) {
    signal(SIGKILL);
    rc = wait();
  }
  return rc;
}

std::string ChildProcess::out() const { return readFile(outFile_); }
std::string ChildProcess::err() const { return readFile(errFile_); }

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  auto shown = [&] { return out().find(text) != std::string::npos; };
  // What a program printed before it ended is in the file once it has ended.
  waitUntil([&] { return shown() || !running(); }, timeout, std::chrono::milliseconds(10));
  return shown();
}

Broker::Broker() {
  process_.start(binPath("objbroker"), {});
  if (!process_.waitForOutput("serving"))
    throw std::runtime_error("objbroker did not start: " + process_.err());
}

}  // namespace torva::testing
