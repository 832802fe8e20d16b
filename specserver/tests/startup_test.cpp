// specserver's command line, start-up, capabilities file and host files.
#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "sas_server.h"
#include "sas_users.h"
#include "server_fixture.h"

namespace {

using torva::testing::binPath;
using torva::testing::ChildProcess;

// The returned pointers aim into the strings of args, so args must outlive the result and must not
// be changed meanwhile. No closing null pointer is added, so a parser has to go by the count it is
// given.
std::vector<char*> argv(std::vector<std::string>& args) {
  std::vector<char*> v;
  for (auto& a : args) v.push_back(a.data());
  return v;
}

// Each row pairs an argument list with the whole parsed result. A bare "-d" and "-dxyz" both give
// level 1, and the level may be its own argument ("-d", "0x8002"), but an option after "-d" is not
// taken as one. "-v" prevents the start only when nothing valid stands beside it: "-f", "-v"
// starts, while "-x", "-v" does not. Of several file names the last one counts, so "caps1",
// "caps2" gives "caps2".
TEST(CommandLine, Table) {
  struct {
    std::vector<std::string> args;
    bool start;
    uint32_t level;
    int instance;
    bool banner;
    const char* directory;
    const char* capabilities;
  } cases[] = {
      {{"specserver"}, true, 0, 0, false, "", ""},
      {{"specserver", "-p3"}, true, 0, 3, false, "", ""},
      {{"specserver", "-d", "-v"}, true, 1, 0, true, "", ""},
      {{"specserver", "-d", "0x8002"}, true, 0x8002, 0, false, "", ""},
      {{"specserver", "-d5", "dir"}, true, 5, 0, false, "dir", ""},
      {{"specserver", "-dxyz"}, true, 1, 0, false, "", ""},
      {{"specserver", "-d0X10"}, true, 0x10, 0, false, "", ""},
      {{"specserver", "-v"}, false, 0, 0, true, "", ""},
      {{"specserver", "-x", "-v"}, false, 0, 0, true, "", ""},
      {{"specserver", "-b"}, true, 0, 0, false, "", ""},
      {{"specserver", "-f", "-v"}, true, 0, 0, true, "", ""},
      {{"specserver", "dir", "caps1", "caps2"}, true, 0, 0, false, "dir", "caps2"},
      {{"specserver", "-p20000", "dir", "caps"}, true, 0, 20000, false, "dir", "caps"},
      {{"specserver", "-p0"}, true, 0, 0, false, "", ""},
      {{"specserver", "-p65535"}, true, 0, 65535, false, "", ""},
  };
  for (auto& c : cases) {
    // The first row has the program name alone, so the second argument is read only when there is
    // one.
    SCOPED_TRACE(testing::Message() << c.args.size() << " arguments, second " << (c.args.size() > 1 ? c.args[1] : ""));
    std::vector<char*> v = argv(c.args);
    sasCommandLine line = sasParseCommandLine(static_cast<int>(v.size()), v.data());
    EXPECT_EQ(line.start, c.start);
    EXPECT_EQ(line.debugLevel, c.level);
    EXPECT_EQ(line.instance, c.instance);
    EXPECT_EQ(line.banner, c.banner);
    EXPECT_EQ(line.directory, c.directory);
    EXPECT_EQ(line.capabilities, c.capabilities);
    EXPECT_TRUE(line.usable);
  }
  // Both sides of the instance rule: 3 is added to the default port (10230 + 3 = 10233), while
  // 20000 is already a port and comes back unchanged.
  EXPECT_EQ(sasInstancePort(0), 10230);
  EXPECT_EQ(sasInstancePort(3), 10233);
  EXPECT_EQ(sasInstancePort(20000), 20000);
}

TEST(Startup, BannerAloneDoesNotStart) {
  ChildProcess program;
  program.start(binPath("specserver"), {"-v"});
  EXPECT_EQ(program.wait(), 0);
  // The whole output is compared, so any start-up line printed after the banner would fail the
  // test.
  EXPECT_EQ(program.out(), std::string(SAS_BANNER) + "\n");
}

// An instance that names neither an instance (0-9) nor a port is refused
// before the server touches anything: "-p88888" would serve on 23352, and
// "-pabc" on the default port another system may use.
TEST(Startup, AnInstanceItCannotServeGetsTheUsageLine) {
  torva::testing::ScopedNamespace ns;
  const std::string program = binPath("specserver");
  const std::string usage = "Usage:\t" + program +
                            " [-d[level]] [-p<instance>] [-b] [-f] [-v] [<directory> [<capabilities file>]]\n"
                            "\tan instance 0 to 9 is added to the default port (10230), any other up to 65535 is "
                            "the port itself\n";
  // The free port followed by "x" differs from a servable argument by its last character alone, so
  // a parser that stops at the first non-digit would start a server there.
  const std::string port = std::to_string(torva::testing::freeUdpPort());
  // Several values look valid once cut to 16 bits: 88888 - 65536 and -42184 + 65536 are both
  // 23352, and 65536 becomes 0. "-p 3" is a single argument with a space inside it, not an option
  // followed by its value.
  for (const std::string& instance :
       std::vector<std::string>{"-p88888", "-p-42184", "-p" + port + "x", "-pabc", "-p", "-p65536", "-p 3"}) {
    SCOPED_TRACE(instance);
    ChildProcess server;
    // "-v" comes first on purpose: the output must still be the usage text alone, so the banner
    // may not be printed before the instance has been checked.
    server.start(program, {"-v", instance, "dir"});
    EXPECT_EQ(server.wait(), 1);
    EXPECT_EQ(server.out(), usage);
    EXPECT_EQ(ns.objects(), std::vector<std::string>{});
  }
}

// A start that ends through the fatal exit leaves nothing in shared memory:
// without an object broker, and after a failed set-up, whose line goes to
// standard output with the system's error text.
TEST(Startup, AFatalStartLeavesNothingInSharedMemory) {
  torva::testing::ScopedNamespace ns;
  const int port = torva::testing::freeUdpPort();
  const std::vector<std::string> args = {"-p" + std::to_string(port)};
  // No Broker exists in this test yet, which is what makes this first start fail.
  ChildProcess noBroker;
  noBroker.start(binPath("specserver"), args);
  EXPECT_EQ(noBroker.wait(), 1);
  EXPECT_NE(noBroker.out().find("NetVar: "), std::string::npos) << noBroker.out();
  EXPECT_EQ(ns.objects(), std::vector<std::string>{});

  // Held by pointer so that the broker can be ended before the last look at the namespace;
  // otherwise objects of its own could be taken for something the server left.
  auto broker = std::make_unique<torva::testing::Broker>();
  int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = torva::testing::loopbackAddress(port);
  // Binding the port on every local address, with no reuse option set, makes the server's own bind
  // fail whichever address it chooses.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ChildProcess portTaken;
  portTaken.start(binPath("specserver"), args);
  // The exit is awaited before holder is closed; closing earlier could free the port in time for
  // the server to bind it and keep running.
  EXPECT_EQ(portTaken.wait(), 1);
  ::close(holder);
  EXPECT_NE(portTaken.out().find("Spectrum access server - couldn't bind to udp port: Address already in use\n"
                                 "Could not create Spectrum Access Server\n\nSpectrum Access Server Exiting\n"),
            std::string::npos)
      << portTaken.out();
  EXPECT_EQ(portTaken.err(), "");
  broker.reset();
  EXPECT_EQ(ns.objects(), std::vector<std::string>{});
}

using Running = ServerTest;

TEST_F(Running, TheDebugLevelIsPrintedSigned) {
  // The fixture has already started a server with its usual arguments, so that one is stopped
  // before another is started with the level under test.
  stopServer();
  startServer({"-d0x80000000"});
  EXPECT_NE(server_->out().find("Debug level set to -2147483648 (0x80000000)\n"), std::string::npos) << server_->out();
}

// The fixture's server already holds the memory object named after port_ (SAS40000 for port
// 40000), so the second process must give up with status 1 and name that object as the cause.
TEST_F(Running, ASecondCopyOfTheInstanceEnds) {
  ChildProcess second;
  second.start(binPath("specserver"), {"-p" + std::to_string(port_)});
  EXPECT_EQ(second.wait(), 1);
  EXPECT_NE(second.out().find("SAS" + std::to_string(port_) +
                              " memory object already exists - is another copy of the server already running?"),
            std::string::npos)
      << second.out();
}

TEST_F(Running, DebugLevelTracesProceduresAndStatus) {
  stopServer();
  startServer({"-d0x3"});
  ASSERT_EQ(client_->authorise("t", sas::kWrite), 0);
  sas::Header header;
  // The status is not checked here because the trace below shows it: an unknown name ends in
  // "Returning status 4". The searched text spans several lines, so their order and adjacency
  // count too.
  client_->lookup("nothing", header);
  std::string out = server_->out();
  EXPECT_NE(out.find("Debug level set to 3 (0x3)"), std::string::npos) << out;
  EXPECT_NE(out.find("SAS procedure 1:\tauthorise\n"), std::string::npos) << out;
  EXPECT_NE(out.find("SAS procedure 4:\tlookup\nSAS: sasValidate\nSAS: search path = nothing\nReturning status 4\n"),
            std::string::npos)
      << out;
}

TEST_F(Running, NothingOfTheSpectraOutlivesAStopOrAKill) {
  ASSERT_EQ(client_->authorise("t", sas::kWrite), 0);
  // Layout 0 with type kU32 gives the spectrum counts, and so a shared memory object to look for.
  ASSERT_EQ(client_->create("kept/a", {0}, {100}, 0, sas::kU32), 0);
  // Counts the objects whose name contains ".m.kept", the part that comes from the spectrum names
  // "kept/a" and "kept/b"; other objects in the namespace are ignored.
  auto spectrumObjects = [&] {
    int n = 0;
    for (const auto& o : namespace_.objects()) n += o.find(".m.kept") != std::string::npos;
    return n;
  };
  EXPECT_EQ(spectrumObjects(), 1);
  stopServer();
  EXPECT_EQ(spectrumObjects(), 0);

  // This server has no capabilities file, so the earlier claim ended with the previous process and
  // a new one is needed before create.
  startServer();
  ASSERT_EQ(client_->authorise("t", sas::kWrite), 0);
  ASSERT_EQ(client_->create("kept/b", {0}, {100}, 0, sas::kU32), 0);
  // SIGKILL cannot be caught, so the server gets no chance to remove its objects. Waiting for it
  // afterwards makes sure the old process is gone before the next one starts.
  server_->signal(SIGKILL);
  server_->wait();
  startServer();
  EXPECT_EQ(spectrumObjects(), 0);
}

// The capabilities file as the server leaves it.
sasCapabilitiesFile readCapabilities(const std::string& path) {
  sasCapabilitiesFile file{};
  std::string bytes = torva::testing::readFile(path);
  // Copies no more than the structure holds; a shorter file leaves the remaining fields zero, as
  // file was initialised.
  std::memcpy(&file, bytes.data(), std::min(bytes.size(), sizeof file));
  return file;
}

void writeCapabilities(const std::string& path, const sasCapabilitiesFile& file) {
  torva::testing::writeFile(path, std::string(reinterpret_cast<const char*>(&file), sizeof file));
}

class Capabilities : public ServerTest {
 protected:
  // Left empty so that no server runs until the test has prepared its file and chosen the
  // arguments.
  void SetUp() override {}
  std::string path_ = dir_.file("capabilities");
};

TEST_F(Capabilities, AClaimSurvivesARestart) {
  startServer({"dir", path_});
  EXPECT_NE(server_->out().find("Spectrum Server: Could not find " + path_ + ", creating it."), std::string::npos);
  ASSERT_EQ(client_->authorise("keeper", sas::kWrite), 0);
  sas::Capability claim = client_->capability();
  sasCapabilitiesFile file = readCapabilities(path_);
  // The file is exactly one sasCapabilitiesFile long, 24 bytes, which is the size
  // FilesOfAnotherSizeAreNotUsed tests from either side.
  EXPECT_EQ(torva::testing::readFile(path_).size(), 24u);
  EXPECT_EQ(file.users, 1u);
  EXPECT_EQ(file.slot.flags, SAS_USER_IN_USE | SAS_USER_WRITE);
  EXPECT_EQ(std::memcmp(file.slot.capability, claim.data(), 8), 0);

  stopServer();
  startServer({"dir", path_});
  // The claim is handed back without a new authorise, so the create below succeeds only if the
  // restarted server took it from the file.
  client_->setCapability(claim);
  EXPECT_EQ(client_->create("after", {0}, {4}, sas::kUnset, sas::kUnset), 0);
  ASSERT_EQ(client_->unauthorise(), 0);
  EXPECT_EQ(readCapabilities(path_).users, 0u);
  // Giving up the claim clears the in-use bit alone; the write bit stays in the slot until a later
  // claim sets the flags again.
  EXPECT_EQ(readCapabilities(path_).slot.flags, SAS_USER_WRITE);
}

TEST_F(Capabilities, FilesOfAnotherSizeAreNotUsed) {
  for (std::size_t size : {23u, 25u}) {
    torva::testing::writeFile(path_, std::string(size, '\0'));
    startServer({"dir", path_});
    EXPECT_NE(server_->out().find("Spectrum Server: " + path_ + " is not a capabilities file, using memory."),
              std::string::npos)
        << server_->out();
    ASSERT_EQ(client_->authorise("mem", 0), 0);
    // A claim was made just before, yet the bytes are unchanged: a rejected file is neither
    // corrected nor overwritten.
    EXPECT_EQ(torva::testing::readFile(path_), std::string(size, '\0'));
    stopServer();
  }
  startServer();
  EXPECT_NE(server_->out().find("Spectrum Server: No filename supplied, using memory for capabilities."),
            std::string::npos);
}

TEST_F(Capabilities, ClaimsSetAndClearTheirFlagBits) {
  // An in-use slot left idle (state 2) with write access: claimable again,
  // and a read-only claim must not keep the write bit nor carry into it.
  sasCapabilitiesFile idle{};
  idle.users = 1;
  idle.slot.flags = SAS_USER_IN_USE | SAS_USER_WRITE | 2 | 0x100;
  writeCapabilities(path_, idle);
  startServer({"dir", path_});
  ASSERT_EQ(client_->authorise("reader", 0), 0);
  // State 2 and the write bit are gone, while 0x100, which no claim uses, is kept. The user count
  // stays 1 because the slot was already counted as in use.
  EXPECT_EQ(readCapabilities(path_).slot.flags, SAS_USER_IN_USE | 0x100u);
  EXPECT_EQ(readCapabilities(path_).users, 1u);
  uint32_t status;
  ASSERT_EQ(client_->create("s", {0}, {4}, 0, sas::kU32), 0);
  // The read-only claim could create the spectrum, but storing counts is refused with status 8.
  EXPECT_EQ(client_->write("s", 1, 0, sas::Window{{0}, {4}}, sas::kU32, u32({1}), status), 8);
}

TEST_F(Capabilities, TheUserCountNeverGoesBelowZero) {
  sasCapabilitiesFile odd{};
  // The file contradicts itself, with a slot in use but no users counted. Releasing that slot must
  // still succeed and leave the count at 0.
  odd.users = 0;
  odd.slot.flags = SAS_USER_IN_USE;
  odd.slot.capability[0] = 42;
  writeCapabilities(path_, odd);
  startServer({"dir", path_});
  client_->setCapability({42, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(client_->unauthorise(), 0);
  EXPECT_EQ(readCapabilities(path_).users, 0u);
  EXPECT_EQ(readCapabilities(path_).slot.flags, 0u);
}

class HostFiles : public ServerTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() + "/etc");
    // A word longer than a host name can be sits between two names.
    torva::testing::writeFile(dir_.file("etc/hosts.sas"), "alpha beta\n" + std::string(300, 'x') + "\n  gamma\n");
    torva::testing::writeFile(dir_.file(".rhosts.sas"), "delta\n");
    // The files are written before the server starts, and level 4 is the one at which the tests
    // find the lookup lines in its output.
    startServer({"-d4"});
  }

  // Authorises as machine (every caller is accepted) and expects the
  // server's account of the host file that listed it (found empty: none).
  void expectLookup(const std::string& machine, const std::string& found) {
    sas::Client caller(port_);
    caller.useUnixCredentials(machine);
    ASSERT_EQ(caller.authorise("host test", 0), 0) << machine;
    // Releases the claim so that the next caller can authorise.
    ASSERT_EQ(caller.unauthorise(), 0);
    std::string line = "SpectrumServer: Remote system " + machine +
                       (found.empty() ? " not found in hosts files.\n" : " found in file " + found + ".\n");
    EXPECT_NE(server_->out().find(line), std::string::npos) << line;
  }
};

TEST_F(HostFiles, CallersAreLookedUpInTheHostFiles) {
  // Names are found anywhere on a line and after leading spaces, and case matters: "Alpha" does
  // not match the listed "alpha".
  struct {
    std::string machine;
    std::string found;  // the file, or empty when not found
  } cases[] = {
      {"beta", dir_.file("etc/hosts.sas")},
      {"gamma", dir_.file("etc/hosts.sas")},
      {"delta", dir_.file(".rhosts.sas")},
      {"Alpha", ""},
      {"omega", ""},
  };
  for (const auto& c : cases) expectLookup(c.machine, c.found);
  sas::Client anonymous(port_);
  ASSERT_EQ(anonymous.authorise("no credentials", 0), 0);
  EXPECT_NE(server_->out().find("SpectrumServer: Null authentication\n"), std::string::npos);
}

// The host files are read as a client's file is: a pipe (whose open would
// wait for a writer) and a link to a file outside the base are skipped, and
// the files after them are still read.
TEST_F(HostFiles, APipeOrAFileOutsideTheBaseIsSkipped) {
  torva::testing::TempDir outside;
  torva::testing::writeFile(outside.file("hosts"), "omega\n");
  // The old file has to go first, since mkfifo fails on an existing path. The server is already
  // running, so the test relies on the host files being opened at each lookup.
  std::filesystem::remove(dir_.file(".rhosts.sas"));
  ASSERT_EQ(::mkfifo(dir_.file(".rhosts.sas").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(outside.file("hosts").c_str(), dir_.file("etc/hosts.equiv").c_str()), 0);
  // "omega" is listed only behind the link, so finding it would mean the link had been followed;
  // waiting on the pipe would hold up the answer to authorise.
  expectLookup("omega", "");
  expectLookup("beta", dir_.file("etc/hosts.sas"));
}

}  // namespace
