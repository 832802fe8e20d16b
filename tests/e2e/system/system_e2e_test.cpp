// The whole system as the README's main job runs it (scripts/demo): the
// broker, the parameter server configuring the example crate, the spectrum
// server, the recorder and the DSP readout on the simulated board; then the
// recorded run is split by blockdump. Checked here: what each step produced,
// that the recorded file holds exactly what the readout sent, and that
// nothing is left running or in shared memory.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "board_control.h"
#include "ers_xdr.h"
#include "readout_fixture.h"
#include "torva/m62_simulator.h"
#include "torva/rpc_stand_in.h"
#include "torva/testing.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kBlock = 16384;
constexpr std::size_t kHeader = 24;
constexpr std::size_t kRecord = 2044;

// The event buffers the readout sends for a program file: the same script
// played on the simulated board in step mode, through the readout's own
// packet processing, to the end of the run.
std::vector<Bytes> buffersFor(const std::string& programFile) {
  using namespace torva::dsp;
  using namespace torva::dsp::testing;
  torva::m62::restart();
  torva::m62::setStepMode(true);
  LocalVars local;
  std::strcpy(local.vars.tsServer, "recorder");
  *local.vars.txEnable = 1;
  RecordingLink link;
  PacketProcessor processor{local.vars, link};
  BoardControl board{local.vars, processor, kQuickMailboxWait};
  EXPECT_TRUE(board.open(programFile));
  processor.startRun();
  board.command(kGoCommand);
  while (torva::m62::step()) {
  }
  processor.finishRun();
  torva::m62::restart();
  return link.sent();
}

std::vector<std::string> processesIn(const std::string& ns) {
  std::vector<std::string> found;
  std::string marker = "TORVA_NS=" + ns;
  DIR* proc = ::opendir("/proc");
  while (dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9' || std::atoi(e->d_name) == ::getpid()) continue;
    std::string environ = torva::testing::readFile(std::string("/proc/") + e->d_name + "/environ");
    std::string entry;
    std::istringstream entries(environ);
    while (std::getline(entries, entry, '\0'))
      if (entry == marker)
        found.push_back(e->d_name + (": " + torva::testing::readFile(std::string("/proc/") + e->d_name + "/comm")));
  }
  ::closedir(proc);
  return found;
}

std::string numbersOf(const std::string& record) {
  std::string text;
  for (std::size_t k = 4; k + 1 < kRecord; k += 2) {
    auto word = static_cast<std::int16_t>(static_cast<std::uint8_t>(record[k]) |
                                          static_cast<std::uint8_t>(record[k + 1]) << 8);
    text += std::to_string(word) + "\n";
  }
  return text;
}

std::string recordFileName(const std::string& record) {
  auto value = static_cast<std::int16_t>(static_cast<std::uint8_t>(record[2]) |
                                         static_cast<std::uint8_t>(record[3]) << 8);
  return std::to_string(value) + "_" + std::to_string(record[0] & 0x0F) + ".txt";
}

// A socket bound to port on every address, as the servers bind theirs; -1
// when the port is taken.
int bindPort(int type, int port, bool reuse) {
  int s = ::socket(AF_INET, type, 0);
  int one = 1;
  if (reuse) ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return s;
  ::close(s);
  return -1;
}

// Whether a demo runs on this machine: it holds the abstract socket name
// "torva-demo" for its life.
bool aDemoRuns() {
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const char name[] = "\0torva-demo";
  std::memcpy(address.sun_path, name, sizeof name - 1);
  const bool taken =
      ::bind(s, reinterpret_cast<sockaddr*>(&address), offsetof(sockaddr_un, sun_path) + sizeof name - 1) != 0;
  ::close(s);
  return taken;
}

// The demo uses the programs' default ports, each step naming its own as
// the demo reads them ("# Ports: udp/10220 tcp/10305"); within one test run a
// resource lock keeps the other tests that use them away, but another run or
// a real system on this machine may hold them, or another run's demo be about
// to take them.
std::string busyDefaultPort() {
  if (aDemoRuns()) return "of a demo that runs";
  for (const auto& step : std::filesystem::directory_iterator(std::string(TORVA_SOURCE_DIR) + "/scripts/demo.d")) {
    std::istringstream lines(torva::testing::readFile(step.path()));
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("# Ports: ")) continue;
      std::istringstream ports(line.substr(std::strlen("# Ports: ")));
      for (std::string port; ports >> port;) {
        // a connection of an earlier run waiting out its close is no user
        int s = bindPort(port.starts_with("udp/") ? SOCK_DGRAM : SOCK_STREAM, std::stoi(port.substr(4)), true);
        if (s < 0) return port;
        ::close(s);
      }
    }
  }
  return "";
}

// The demo's ports may be another run's or a real system's: then the test
// cannot run the demo.
#define SKIP_WHILE_THE_DEMO_PORTS_ARE_BUSY()                                                     \
  if (std::string port = busyDefaultPort(); !port.empty())                                      \
  GTEST_SKIP() << "port " << port << " is in use: another run of the demo or a real system"

// No process of the namespace runs, and nothing of it is in shared memory.
void expectNothingLeftIn(const torva::testing::ScopedNamespace& ns) {
  EXPECT_EQ(processesIn(ns.name()), std::vector<std::string>{});
  EXPECT_EQ(ns.objects(), std::vector<std::string>{});
}

const std::string kDemo = std::string(TORVA_SOURCE_DIR) + "/scripts/demo";

// The demo prebuilt, in the namespace ns.
std::map<std::string, std::string> demoEnvironment(const torva::testing::ScopedNamespace& ns) {
  return {{"TORVA_DEMO_PREBUILT", "1"}, {"TORVA_DEMO_NS", ns.name()}, {"TORVA_BUILD", torva::testing::buildDir()}};
}

// scripts/demo as the end-to-end test runs it: prebuilt, in the namespace ns,
// leaving what it made in demo.
void startDemo(torva::testing::ChildProcess& run, const torva::testing::ScopedNamespace& ns,
               const torva::testing::TempDir& demo) {
  auto environment = demoEnvironment(ns);
  environment["TORVA_DEMO_KEEP"] = demo.path();
  run.start("/bin/bash", {kDemo}, environment);
}

// A demo started as above, with its namespace and folder; one still running
// when the test ends (a failed one) stops through its own clean-up, which
// ends every program it started.
struct Demo {
  Demo() : Demo([](const torva::testing::TempDir&) {}) {}
  // prepare puts what the test needs into the demo's folder first.
  explicit Demo(const std::function<void(const torva::testing::TempDir&)>& prepare) {
    prepare(kept);
    startDemo(run, ns, kept);
  }
  ~Demo() { run.stop(std::chrono::minutes(1)); }
  torva::testing::ScopedNamespace ns;
  torva::testing::TempDir kept;
  torva::testing::ChildProcess run;
};

// The process of the namespace that runs program; 0 when none does.
pid_t processOf(const std::string& ns, const std::string& program) {
  for (const std::string& found : processesIn(ns))
    if (found.substr(found.find(": ") + 2) == program + "\n") return std::stoi(found);
  return 0;
}

TEST(WholeSystem, TheDemoRunsEveryProgramAndLeavesNothingBehind) {
  SKIP_WHILE_THE_DEMO_PORTS_ARE_BUSY();
  torva::testing::ScopedNamespace ns;
  torva::testing::TempDir demo;
  torva::testing::ChildProcess run;
  startDemo(run, ns, demo);
  ASSERT_EQ(run.wait(std::chrono::minutes(8)), 0) << run.out() << run.err();
  const std::string out = run.out();
  EXPECT_NE(out.find("### Done: every program is stopped."), std::string::npos) << out;
  EXPECT_EQ(run.err().find("left in shared memory"), std::string::npos) << run.err();

  // The configuration built the example crate's registers, and a write
  // reached the simulated module.
  EXPECT_NE(out.find("Ge21.CFD.Delay"), std::string::npos);
  std::string journal = torva::testing::readFile(demo.file("crate.journal"));
  EXPECT_NE(journal.find("viOut16 space=2 address=0x200102"), std::string::npos);

  // The trace spectra filled: the readout's last packets read back through
  // the spectrum server.
  EXPECT_NE(out.find("cM62.adc1  0 1 5 20 45 50 45 30 15 6 2 1"), std::string::npos) << out;
  EXPECT_NE(out.find("cM62.adc4  120 110 100 90 80 70 60 50 40 30 20 10"), std::string::npos);

  // The recorded file holds, block by block, exactly the buffers the readout
  // sent: header, the 16360 bytes, nothing lost, nothing repeated.
  std::string recorded = torva::testing::readFile(demo.file("m62/ts/recordings/DEMO/RUN1"));
  std::vector<Bytes> sent = buffersFor(demo.file("m62/run.m62"));
  ASSERT_EQ(sent.size(), 3u);
  ASSERT_EQ(recorded.size(), sent.size() * kBlock);
  for (std::size_t b = 0; b < sent.size(); ++b) {
    const char* block = recorded.data() + b * kBlock;
    EXPECT_EQ(std::string(block, 8), "QUBEDATA");
    std::uint32_t sequence;
    std::memcpy(&sequence, block + 8, 4);
    EXPECT_EQ(sequence, b);
    EXPECT_EQ(Bytes(block + kHeader, block + kBlock), sent[b]) << "block " << b;
  }

  // blockdump wrote one file per record name, the last record of each name winning.
  EXPECT_NE(out.find("Stopping after 24 data blocks"), std::string::npos);
  std::map<std::string, std::string> expected;
  for (std::size_t b = 0; b < sent.size(); ++b)
    for (std::size_t r = 0; r < 8; ++r) {
      std::string record = recorded.substr(b * kBlock + kHeader + r * kRecord, kRecord);
      expected[recordFileName(record)] = numbersOf(record);
    }
  std::size_t files = 0;
  DIR* dump = ::opendir(demo.file("dump").c_str());
  ASSERT_NE(dump, nullptr);
  while (dirent* e = ::readdir(dump)) {
    if (e->d_name[0] == '.') continue;
    ++files;
    ASSERT_TRUE(expected.count(e->d_name)) << e->d_name;
    EXPECT_EQ(torva::testing::readFile(demo.file("dump/") + e->d_name), expected[e->d_name]) << e->d_name;
  }
  ::closedir(dump);
  EXPECT_EQ(files, expected.size());
  // The step shows the file named from record 0, as the README says.
  const std::string first = recordFileName(recorded.substr(kHeader, kRecord));
  std::string head = expected[first];
  std::size_t end = 0;
  for (int line = 0; line < 6; ++line) end = head.find('\n', end) + 1;
  EXPECT_NE(out.find("+ head -6 dump/" + first + " "), std::string::npos) << out;
  EXPECT_NE(out.find("\n" + head.substr(0, end)), std::string::npos) << out;

  expectNothingLeftIn(ns);
}

// Ports are the machine's, whatever the namespace: a demo beside another, or
// beside a running system, stops before it starts anything and names the port.
TEST(WholeSystem, TheDemoStopsAtOnceNamingAPortThatIsTaken) {
  SKIP_WHILE_THE_DEMO_PORTS_ARE_BUSY();
  struct Case {
    int type, port;
    std::string named;
  } cases[] = {{SOCK_DGRAM, 10230, "UDP port 10230"}, {SOCK_STREAM, 10306, "TCP port 10306"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    int taken = bindPort(c.type, c.port, false);
    ASSERT_GE(taken, 0);
    if (c.type == SOCK_STREAM) {
      ASSERT_EQ(::listen(taken, 1), 0);
    }
    torva::testing::ScopedNamespace ns;
    torva::testing::TempDir demo;
    torva::testing::ChildProcess run;
    startDemo(run, ns, demo);
    const int code = run.wait(std::chrono::minutes(1));
    run.stop();  // a demo that went on is ended through its own clean-up
    ::close(taken);
    EXPECT_EQ(code, 1);
    EXPECT_NE(run.err().find(c.named + " is in use"), std::string::npos) << run.err();
    EXPECT_EQ(run.out().find("###"), std::string::npos) << "no step began: " << run.out();
    EXPECT_TRUE(std::filesystem::is_empty(demo.path()));
    EXPECT_EQ(ns.objects(), std::vector<std::string>{});
  }
}

// One demo at a time: a second one started while the first runs (here as
// the first begins its steps, before its servers have opened their ports)
// refuses to start, and the first runs on undisturbed.
TEST(WholeSystem, ASecondDemoRefusesToStartWhileOneRuns) {
  SKIP_WHILE_THE_DEMO_PORTS_ARE_BUSY();
  Demo first;
  ASSERT_TRUE(first.run.waitForOutput("### the object broker", std::chrono::minutes(1))) << first.run.err();
  Demo second;
  EXPECT_EQ(second.run.wait(std::chrono::minutes(1)), 1) << second.run.out() << second.run.err();
  EXPECT_NE(second.run.err().find("scripts/demo: another demo runs on this machine"), std::string::npos)
      << second.run.err();
  EXPECT_EQ(second.run.out(), "");
  expectNothingLeftIn(second.ns);
  EXPECT_EQ(first.run.wait(std::chrono::minutes(8)), 0) << first.run.out() << first.run.err();
  EXPECT_NE(first.run.out().find("### Done: every program is stopped."), std::string::npos);
}

// A server of another system that takes one of the demo's ports after the
// demo checked them, and answers as a parameter server would, while the
// demo's own server runs without that port: the demo stops, naming the port,
// instead of going on with the other one.
void answerNoRegisters(svc_req* request, SVCXPRT* transport) {
  if (request->rq_proc == 0) {
    svc_sendreply(transport, ersXdr(xdr_void), nullptr);
    return;
  }
  if (request->rq_proc == ERS_READ) {
    // The demo's own look at its server reads one register: answered, so
    // only the port's owner can tell the two servers apart.
    ersValueResult empty{};
    svc_sendreply(transport, ersXdr(xdr_ersValueResult), reinterpret_cast<caddr_t>(&empty));
    return;
  }
  int status = 9;  // "bad start", which a client takes for an empty database
  svc_sendreply(transport, ersXdr(xdr_int), reinterpret_cast<caddr_t>(&status));
}

TEST(WholeSystem, TheDemoStopsWhenItsOwnServerDoesNotTakeItsPort) {
  SKIP_WHILE_THE_DEMO_PORTS_ARE_BUSY();
  // The demo's parameter server stays before its port, alive, for as long as
  // nothing reads its bus journal: it opens the journal, here a pipe, while
  // it configures the crate, before it binds. So the port is the other
  // one's, and the demo sees a server of its own that serves nothing.
  Demo demo([](const torva::testing::TempDir& kept) {
    ASSERT_EQ(::mkfifo(kept.file("crate.journal").c_str(), 0600), 0);
  });
  torva::testing::ChildProcess& run = demo.run;
  // Its steps begin once it found every port free.
  ASSERT_TRUE(run.waitForOutput("###", std::chrono::minutes(1))) << run.err();
  torva::testing::RpcStandIn other(10220, 28000220, 1, answerNoRegisters);
  ASSERT_TRUE(other.serving());
  const int code = run.wait(std::chrono::minutes(2));
  run.stop(std::chrono::minutes(1));  // a demo that went on is ended through its own clean-up
  EXPECT_EQ(code, 1) << run.out() << run.err();
  EXPECT_NE(run.err().find("scripts/demo: ParamServer did not serve within ten seconds UDP port 10220 "
                           "(another program holds a port?)"),
            std::string::npos)
      << run.err();
  EXPECT_EQ(run.out().find("### the parameter server"), run.out().rfind("###")) << "no later step began";
  expectNothingLeftIn(demo.ns);
}

// The readout's recording client runs in the background with its output in
// a log: when it fails (here the run's file is on the volume already), the
// demo stops and shows that log, which says why, instead of ending silently
// with the log removed along with the demo's folder.
TEST(WholeSystem, AFailedRecordingOfTheReadoutShowsWhy) {
  SKIP_WHILE_THE_DEMO_PORTS_ARE_BUSY();
  torva::testing::ScopedNamespace ns;
  torva::testing::TempDir demo;
  std::filesystem::create_directories(demo.file("m62/ts/recordings/DEMO"));
  torva::testing::writeFile(demo.file("m62/ts/recordings/DEMO/RUN1"), "an earlier run");
  torva::testing::ChildProcess run;
  startDemo(run, ns, demo);
  EXPECT_EQ(run.wait(std::chrono::minutes(8)), 1) << run.out() << run.err();
  EXPECT_NE(run.out().find("tsdemo: file RUN1 on volume DEMO not recorded: open file RUN1: "), std::string::npos)
      << run.out() << run.err();
  EXPECT_EQ(run.out().find("### Done"), std::string::npos);
  expectNothingLeftIn(ns);
}

// Ctrl-C while the recorder hangs in the recording step: the recording
// client takes the signal while its call waits, and the demo leaves nothing
// behind (no process, no shared memory, no folder), also when an impatient
// operator presses Ctrl-C again while the demo stops its programs.
TEST(WholeSystem, CtrlCDuringTheRecordingLeavesNothingBehind) {
  SKIP_WHILE_THE_DEMO_PORTS_ARE_BUSY();
  struct Case {
    int presses;
    std::string seen;  // while the recorder still hangs, before the second press
  } cases[] = {{1, ": stopped by a signal"},  // tsdemo's, whichever step it was in
               {2, "### Interrupted: every program is being stopped."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.presses == 1 ? "once" : "twice");
    torva::testing::ScopedNamespace ns;
    torva::testing::TempDir temporary;
    torva::testing::ChildProcess run;
    auto environment = demoEnvironment(ns);
    environment["TMPDIR"] = temporary.path();
    // In a process group of its own, which Ctrl-C reaches as a whole.
    run.start("/usr/bin/setsid", {"/bin/bash", kDemo}, environment);
    ASSERT_TRUE(run.waitForOutput("+ tsdemo 10205 20", std::chrono::minutes(1))) << run.out() << run.err();
    const pid_t recorder = processOf(ns.name(), "tapeserver");
    ASSERT_GT(recorder, 0);
    {
      torva::testing::Paused hung(recorder);
      ASSERT_TRUE(torva::testing::waitUntil(
          [&] {
            const pid_t client = processOf(ns.name(), "tsdemo");
            return client > 0 && torva::testing::holdsBack(client, SIGINT);
          },
          std::chrono::seconds(20)));
      ::kill(-run.pid(), SIGINT);
      // Within seconds, where the call alone held the signal back for 30 s.
      EXPECT_TRUE(torva::testing::waitUntil(
          [&] { return (run.out() + run.err()).find(c.seen) != std::string::npos; }, std::chrono::seconds(20)))
          << run.out() << run.err();
      if (c.presses == 2) {
        // Once the clean-up has asked the hung recorder to end, it waits for it.
        EXPECT_TRUE(torva::testing::waitUntil([&] { return torva::testing::signalPending(recorder, SIGTERM); },
                                              std::chrono::minutes(1)));
        ::kill(-run.pid(), SIGINT);
      }
    }
    EXPECT_EQ(run.wait(std::chrono::minutes(1)), 130) << run.out() << run.err();
    EXPECT_EQ(run.out().find("### Done"), std::string::npos);
    // The second press was not taken for a second interruption.
    const std::string interrupted = "### Interrupted";
    EXPECT_EQ(run.out().find(interrupted), run.out().rfind(interrupted)) << run.out();
    expectNothingLeftIn(ns);
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
  }
}

}  // namespace
