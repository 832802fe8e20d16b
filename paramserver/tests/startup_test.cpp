#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "ers_protocol.h"
#include "ers_xdr.h"
#include "server_fixture.h"

namespace {

using torva::testing::ChildProcess;

const char* kConfiguration = "reg.one ersTestStore\n";

// Whether a server answers the null procedure of program on the UDP port.
bool answers(int port, unsigned long program) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval wait{1, 0};
  int socket = RPC_ANYSOCK;
  CLIENT* rpc = clntudp_create(&address, program, ERS_VERSION, wait, &socket);
  if (!rpc) return false;
  bool ok = clnt_call(rpc, ERS_NULL, ersXdr(xdr_void), nullptr, ersXdr(xdr_void), nullptr, wait) == RPC_SUCCESS;
  clnt_destroy(rpc);
  return ok;
}

// Whether nothing holds the UDP port, so a test may use that fixed port.
bool portIsFree(int port) {
  int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  bool free = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(s);
  return free;
}

std::string hex(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

std::string octal(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "0%o", value);
  return text;
}

class StartupTest : public ServerTest {
 protected:
  void SetUp() override {
    torva::testing::writeFile(configFile(), kConfiguration);
    port_ = torva::testing::freeUdpPort();
  }
};

TEST_F(StartupTest, ThePortCanBeGivenInEveryNumberForm) {
  const std::string port = std::to_string(port_);
  const std::vector<std::string> cases[] = {
      {port, "crate1", configFile(), "ersTestConfig"},
      {"-f", port, "crate1", configFile(), "ersTestConfig"},
      {hex(port_), "crate1", configFile(), "ersTestConfig"},
      {octal(port_), "crate1", configFile(), "ersTestConfig"},
  };
  for (const auto& args : cases) {
    ChildProcess server;
    ASSERT_TRUE(startWith(server, args)) << args[0];
    EXPECT_NE(server.out().find("Param Server \"crate1\" installed on port " + port + "\n"), std::string::npos);
    ers::Client c = client();
    EXPECT_EQ(c.open(), 0) << args[0];
    EXPECT_EQ(c.read("reg.one").status, 0) << args[0];
    server.stop();
  }
  EXPECT_NE(messageLog().find("8\t3\tParam Server \"crate1\" installed on port " + port), std::string::npos);
}

TEST_F(StartupTest, BadCommandLinesPrintTheUsage) {
  const std::string port = std::to_string(port_);
  // A port or index with anything after it is refused, not read as its
  // leading number: "3x" or a resource that begins with a digit is a slip.
  const std::vector<std::string> cases[] = {
      {}, {"-f"}, {"3"}, {"-f", "3"}, {"70000", "crate1"}, {"-5", "crate1"}, {"99999999999999999999", "crate1"},
      {port + "x", "crate1"}, {port + "crate", "crate1", configFile(), "ersTestConfig"}, {"3x", "crate1"},
      {"0x", "crate1"}, {"09", "crate1"}, {"-f", "+" + port + ".0", "crate1"},
  };
  const std::string program = torva::testing::binPath("ParamServer");
  for (const auto& args : cases) {
    ChildProcess server;
    server.start(program, args, environment());
    EXPECT_EQ(server.wait(), 1) << (args.empty() ? "no argument" : args[0]);
    EXPECT_EQ(server.out(), "Usage:\t" + program +
                                " [<port | index>] <resource> [<config file>] [<config table>] [<hardware resource>]\n"
                                "\ta port number less than 10 is added to the default port number (10220)\n");
  }
}

TEST_F(StartupTest, TheNamesOnTheCommandLineArePublished) {
  ASSERT_TRUE(startWith(server_, {std::to_string(port_), "crate1", "crate.cfg", "ersTestConfig", "vxi3"}));
  ers::Client c = client();
  // The configuration file was found relative to TORVABASE.
  EXPECT_EQ(c.read("config").value, "crate.cfg");
  EXPECT_EQ(c.read("reg.one").status, 0);
  EXPECT_EQ(c.readAttr("config").value, "vxi3");
}

TEST_F(StartupTest, ASecondCopyForTheSamePortIsRefusedAtTheGuard) {
  ASSERT_TRUE(startWith(server_, {std::to_string(port_), "crate1", configFile(), "ersTestConfig"}));
  ChildProcess second;
  second.start(torva::testing::binPath("ParamServer"), {hex(port_), "crate2", configFile(), "ersTestConfig"},
               environment());
  EXPECT_EQ(second.wait(), 1);
  EXPECT_EQ(second.out(), "ParamServer" + std::to_string(port_) +
                              " memory object already exists - is another copy of the server already running?\n");
  EXPECT_EQ(client().read("reg.one").status, 0);
}

// A stopped server ends normally: its guard goes, so a new copy starts at
// once, and nothing of it stays in shared memory.
TEST_F(StartupTest, AStoppedServerLeavesNothingBehind) {
  ASSERT_TRUE(startWith(server_, {std::to_string(port_), "crate1", configFile(), "ersTestConfig"}));
  EXPECT_EQ(server_.stop(), 0) << server_.out() << server_.err();
  EXPECT_EQ(server_.out().find("Failed"), std::string::npos) << server_.out();
  EXPECT_EQ(namespace_.objects(), std::vector<std::string>{});
}

// Without an object broker the start ends through the fatal exit, past the
// guard's destructor: the guard must not stay behind all the same.
TEST_F(StartupTest, AFatalStartLeavesNothingBehind) {
  server_.start(torva::testing::binPath("ParamServer"), {std::to_string(port_), "crate1"}, environment(false));
  EXPECT_EQ(server_.wait(), 1);
  EXPECT_NE(server_.out().find("NetVar: "), std::string::npos) << server_.out();
  EXPECT_EQ(namespace_.objects(), std::vector<std::string>{});
}

// The default port and the index form, which need fixed ports.
TEST_F(StartupTest, AnIndexSelectsAPortAboveTheDefault) {
  if (!portIsFree(10223) || !portIsFree(10220)) GTEST_SKIP() << "port 10220 or 10223 is in use";
  ASSERT_TRUE(startWith(server_, {"3", "crate1", configFile(), "ersTestConfig"}));
  EXPECT_TRUE(answers(10223, 28000223));
  EXPECT_FALSE(answers(10223, 28000220));

  // The index and the port it selects are one server: the guard says so
  // before the second copy could touch the hardware, and names the guard it
  // found, however the second copy gave the port.
  for (const char* given : {"10223", "3"}) {
    ChildProcess second;
    second.start(torva::testing::binPath("ParamServer"), {given, "crate1", configFile(), "ersTestConfig"},
                 environment());
    EXPECT_EQ(second.wait(), 1) << given;
    EXPECT_EQ(second.out(),
              "ParamServer10223 memory object already exists - is another copy of the server already running?\n")
        << given;
  }
  EXPECT_TRUE(answers(10223, 28000223));
  server_.stop();

  ChildProcess byDefault;
  ASSERT_TRUE(startWith(byDefault, {"crate1", configFile(), "ersTestConfig"}));
  EXPECT_TRUE(answers(10220, 28000220));
  byDefault.stop();
}

// A server without its configuration would serve an empty database as if it
// were configured: it ends before it listens, naming the library and why.
TEST_F(StartupTest, AConfigTableThatCannotBeLoadedEndsTheServerBeforeItListens) {
  const std::string port = std::to_string(port_);
  struct Case {
    std::vector<std::string> args;
    std::string table;  // as the failure names it
    std::string why;    // on standard error
  } cases[] = {
      {{port, "crate1", configFile(), "nosuchtable"}, "nosuchtable", "Error loading register class nosuchtable: "},
      {{port, "crate1", configFile(), dir_.file("nosuch.so")}, dir_.file("nosuch.so"),
       "Error loading register class " + dir_.file("nosuch.so") + ": "},
      {{port, "crate1", configFile(), "ersTestStore"}, "ersTestStore",
       "Error loading register class config: ersTestStore is no such class (configAttrSize is missing)\n"},
      {{port, "crate1", configFile(), torva::testing::testClassPath("ersTestStore")},
       torva::testing::testClassPath("ersTestStore"), "(configAttrSize is missing)\n"},
      // The class folder of the test classes holds no "config".
      {{port, "crate1", configFile()}, "config", "Error loading register class config: "},
      // A port left out shifts every argument: the file is taken for the table.
      {{"abc", port, "crate.cfg"}, "crate.cfg", "Error loading register class crate.cfg: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    server_.start(torva::testing::binPath("ParamServer"), c.args, environment());
    EXPECT_EQ(server_.wait(), 1);
    const std::string failed = "Param Server Failed : couldn't load config class from " + c.table + "\n";
    EXPECT_NE(server_.out().find(failed), std::string::npos) << server_.out();
    EXPECT_EQ(server_.out().find("installed"), std::string::npos) << server_.out();
    EXPECT_NE(server_.err().find(c.why), std::string::npos) << server_.err();
    EXPECT_NE(messageLog().find("8\t8\t" + failed), std::string::npos);
    EXPECT_TRUE(portIsFree(port_));
    EXPECT_EQ(namespace_.objects(), std::vector<std::string>{});
  }
}

// A relative path to the config table is taken from where the server was
// started (as the README's example from the top of the tree names the test
// stand-in), never from TORVABASE, where a planted library would be run.
TEST_F(StartupTest, ARelativeConfigTableIsTakenFromTheStartFolder) {
  torva::testing::writeFile(configFile(), kConfiguration);
  torva::testing::TempDir startFolder;
  const std::string table = torva::libraryFileName("ersTestConfig");
  std::filesystem::create_directories(startFolder.file("rel"));
  std::filesystem::create_symlink(torva::testing::testClassPath("ersTestConfig"), startFolder.file("rel/" + table));
  const std::string builtTable =
      std::filesystem::relative(torva::testing::testClassPath("ersTestConfig"), torva::testing::buildDir());
  struct Case {
    std::string folder, table;
  } cases[] = {
      {startFolder.path(), "rel/" + table},
      {startFolder.path(), "./rel/../rel/" + table},
      {torva::testing::buildDir(), builtTable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + ": " + c.table);
    // The probe leaves a file in TORVABASE the moment it is loaded.
    const std::filesystem::path planted = dir_.file(c.table);
    std::filesystem::create_directories(planted.parent_path());
    std::filesystem::create_symlink(torva::testing::testClassPath("ersTestProbe"), planted);
    server_.start(torva::testing::binPath("ParamServer"), {std::to_string(port_), "crate1", configFile(), c.table},
                  environment(), c.folder);
    ASSERT_TRUE(server_.waitForOutput("installed on port")) << server_.out() << server_.err();
    EXPECT_EQ(client().read("reg.one").status, 0);
    EXPECT_EQ(server_.stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("probe-loaded")));
    std::filesystem::remove(planted);
  }
}

TEST_F(StartupTest, AnUnreadableConfigurationEndsTheServerBeforeItListens) {
  const std::string missing = dir_.file("missing.cfg");
  server_.start(torva::testing::binPath("ParamServer"), {std::to_string(port_), "crate1", missing, "ersTestConfig"},
                environment());
  // Exit code 1, not 0: a server that never served must not pass for a success.
  EXPECT_EQ(server_.wait(), 1);
  EXPECT_EQ(server_.out(), "ERS: Unable to access config file " + missing +
                               " (No such file or directory)\nParam Server Failed : couldn't init config register\n");
  EXPECT_NE(messageLog().find("8\t8\tParam Server Failed : couldn't init config register\n"), std::string::npos);
  EXPECT_TRUE(portIsFree(port_));
}

// The port is held by a server of another namespace, whose guard this
// namespace does not see: the bind is what refuses the second server.
TEST_F(StartupTest, ABusyPortEndsTheServer) {
  const std::string ours = namespace_.name();
  torva::testing::ScopedNamespace other;
  ChildProcess holder;
  ASSERT_TRUE(startWith(holder, {std::to_string(port_), "crate1", configFile(), "ersTestConfig"}));
  auto env = environment();
  env["TORVA_NS"] = ours;
  server_.start(torva::testing::binPath("ParamServer"), {std::to_string(port_), "crate1", configFile(), "ersTestConfig"},
                env);
  // Exit code 1, not 0: a server that never served must not pass for a success.
  EXPECT_EQ(server_.wait(), 1);
  EXPECT_EQ(server_.err().rfind("Param server : couldn't bind to udp port: Address already in use", 0), 0u)
      << server_.err();
  EXPECT_NE(messageLog().find("8\t8\tParam Server Failed : couldn't bind to udp port\n"), std::string::npos);
  EXPECT_EQ(client().read("reg.one").status, 0) << "the holder serves on";
  EXPECT_EQ(holder.stop(), 0);
}

// 201 distinct classes: the first free rows take 199 of them (the config
// class holds one), then the table is full and refuses new classes while
// known ones go on working. Classes are looked for in the platform
// library's class folder only, so the server is given a library folder of
// its own whose class folder holds the 201 class libraries.
TEST_F(StartupTest, TheClassTableHoldsTwoHundredClasses) {
  torva::testing::writeFile(configFile(), "");
  std::map<std::string, std::string> classes;
  for (int i = 0; i <= 200; ++i)
    classes["ersTestClass" + std::to_string(i)] = torva::testing::testClassPath("ersTestManyClasses");
  ASSERT_TRUE(startWith(server_,
                        {std::to_string(port_), "crate1", configFile(), torva::testing::testClassPath("ersTestConfig")},
                        {{"LD_LIBRARY_PATH", libraryFolderWith(classes)}}));
  ers::Client c = client();
  for (int i = 0; i < 199; ++i)
    ASSERT_EQ(c.define("r" + std::to_string(i), "ersTestClass" + std::to_string(i)), 0) << i;
  EXPECT_EQ(c.define("r199", "ersTestClass199"), ERS_ST_CLASS);
  EXPECT_EQ(c.define("r200", "ersTestClass200"), ERS_ST_CLASS);
  EXPECT_EQ(c.define("again", "ersTestClass7"), 0);
  EXPECT_EQ(c.read("again").status, ERS_ST_CLASSCALL);
}

}  // namespace
