// The tapeserver program with stand-in tasks: start-up, the device table as
// other processes see it, the protocol over UDP and the data path.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "tape/shm_layout.h"
#include "tape/tape_shm.h"
#include "torva/shared_memory.h"
#include "torva/sync.h"
#include "torva/testing.h"
#include "ts_client.h"

namespace tape::testing {
namespace {

using namespace std::chrono_literals;
using namespace tape::client;
using torva::testing::binPath;

class TapeServerProcess : public ::testing::Test {
 protected:
  // Stopped as an operator stops it, which must leave nothing in the namespace.
  ~TapeServerProcess() override { server.stop(); }

  void writeConfiguration(const std::string& settings = "tape_block_size 8\n") {
    std::string standin = binPath("tape_standin");
    torva::testing::writeFile(config.file("TS_configuration"),
                              "# devices\n"
                              "file disk1 " + standin + "\n"
                              "file disk2 " + standin + "\n"
                              "sink b " + standin + "\n"
                              "sink bin3 " + standin + "\n"
                              "\n" + standin + "\n" + standin + "\n"
                              "\n" + settings);
  }

  void start() {
    server.start(binPath("tapeserver"), {std::to_string(port), std::to_string(key)},
                 {{"TORVATSBASE", config.path()}, {"TORVA_STANDIN_DIR", standins.path()},
                  {"TORVA_MSGLOG", standins.file("msglog")}});
    ASSERT_TRUE(server.waitForOutput("Entering server loop")) << server.out() << server.err();
  }

  // The arguments every stand-in task was started with, by process id.
  std::map<int, std::string> taskArguments(std::size_t expected) {
    std::map<int, std::string> found;
    torva::testing::waitUntil([&] {
      found.clear();
      DIR* d = ::opendir(standins.path().c_str());
      while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.rfind("args.", 0) != 0) continue;
        std::string text = torva::testing::readFile(standins.file(name));
        if (!text.empty() && text.back() == '\n')
          found[std::stoi(name.substr(5))] = text.substr(0, text.size() - 1);
      }
      ::closedir(d);
      return found.size() >= expected;
    }, 4s, 20ms);
    return found;
  }

  // Polls the device state until it rests in state.
  void awaitState(TsClient& c, const Capability& cap, int client, int state) {
    DeviceState s;
    if (!c.awaitState(cap, client, state, s, 2s))
      FAIL() << "device of client " << client << " stays in state " << s.state;
  }

  torva::testing::ScopedNamespace ns;
  torva::testing::TempDir config, standins;
  int port = torva::testing::freeUdpPort();
  int key = 7;
  torva::testing::ChildProcess server;
};

std::int32_t word(const unsigned char* base, std::size_t offset) {
  std::int32_t v;
  std::memcpy(&v, base + offset, sizeof v);
  return v;
}

TEST_F(TapeServerProcess, StartsItsTasksAndFillsTheSharedTables) {
  writeConfiguration("tape_block_size 8\ndisc_file_size 1000\nfile_path_base /rec\n");
  start();
  auto tasks = taskArguments(5);
  std::multiset<std::string> args;
  for (const auto& [pid, a] : tasks) args.insert(a);
  std::string tcp = std::to_string(port + 100), tcp2 = std::to_string(port + 101);
  EXPECT_EQ(args, (std::multiset<std::string>{"0 7 (null)", "1 7 (null)", "3 7 (null)",
                                              "7 " + tcp + " 0 (null)", "7 " + tcp2 + " 0 (null)"}));

  // Read as another program would, by the raw offsets of the shared format.
  std::error_code ec;
  torva::SharedMemory shm = torva::SharedMemory::open("SHM_7", ec);
  ASSERT_TRUE(shm) << ec.message();
  EXPECT_EQ(shm.size(), 1330544u);
  auto* base = static_cast<const unsigned char*>(shm.map(ec));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(word(base, 0), 1);                // halted
  EXPECT_EQ(word(base, 8), server.pid());     // master pid
  EXPECT_EQ(word(base, 20), 16384);           // data buffer size
  EXPECT_EQ(word(base, 24), 8192);            // tape block size
  EXPECT_EQ(word(base, 28), 1024000);         // disc file size
  const std::size_t entry = 272;
  const char* names[] = {"disk1", "disk2", "b", "bin3"};
  for (int i = 0; i < 4; ++i) {
    const unsigned char* e = base + 32 + i * entry;
    EXPECT_STREQ(reinterpret_cast<const char*>(e + 12), names[i]);
    EXPECT_EQ(word(e, 8), i == 2 ? 0 : static_cast<int>(std::strlen(names[i])) - 1);
    if (i == 2) continue;
    EXPECT_STREQ(reinterpret_cast<const char*>(e + 168), "/rec");
    EXPECT_EQ(tasks.at(word(e, 4)), std::to_string(i) + " 7 (null)");
  }
  EXPECT_STREQ(reinterpret_cast<const char*>(base + 32 + 40), "file");
  EXPECT_EQ(word(base, 32 + 4 * entry + 8), 0);  // entry 4 is not configured
  torva::unmapView(const_cast<unsigned char*>(base), ec);

  TsClient client(port);
  std::vector<DeviceInfo> devices;
  ASSERT_EQ(client.availableDevices(devices), 0);
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[2].name, "bin3");
  EXPECT_EQ(devices[2].type, "sink");
}

TEST_F(TapeServerProcess, ClientLifecycleAndABlockRecorded) {
  writeConfiguration();
  start();
  TsClient c(port);
  ASSERT_TRUE(c.ping());
  Capability cap{};
  ASSERT_EQ(c.claim(cap), 0);
  std::string got;
  ASSERT_EQ(c.allocate(cap, 1, "file", got), 0);
  EXPECT_EQ(got, "disk1");
  ASSERT_EQ(c.allocate(cap, 2, "sink", got), 0);
  EXPECT_EQ(got, "bin3");
  EXPECT_EQ(c.openFile(cap, 1, "RUN"), 7);  // not mounted
  ASSERT_EQ(c.mount(cap, 1, "VOL1"), 0);
  awaitState(c, cap, 1, 3);
  ASSERT_EQ(c.openFile(cap, 1, "RUN"), 0);
  awaitState(c, cap, 1, 5);
  DeviceState st;
  ASSERT_EQ(c.deviceState(cap, 1, st), 0);
  EXPECT_EQ(st.volume_name, "VOL1");
  EXPECT_EQ(st.file_name, "RUN");
  EXPECT_EQ(st.device_name, "disk1");
  std::string type;
  EXPECT_EQ(c.deviceStatus(cap, 1, type), 0);
  EXPECT_EQ(type, "file");

  ASSERT_EQ(c.associate(cap, 3, {{1}}), 0);
  int assocType = 0;
  std::vector<std::vector<int>> groups;
  ASSERT_EQ(c.inquireAssociation(cap, 3, assocType, groups), 0);
  EXPECT_EQ(assocType, 2);
  EXPECT_EQ(groups, (std::vector<std::vector<int>>{{1}}));
  ASSERT_EQ(c.setRunNumber(cap, 12), 0);
  ASSERT_EQ(c.setState(cap, 2), 0);
  EXPECT_EQ(c.associate(cap, 3, {{1}}), 13);
  int state = 0, run = 0;
  ASSERT_EQ(c.vestaStatus(cap, state, run), 0);
  EXPECT_EQ(state, 2);  // the state's value in the first boolean's place
  EXPECT_EQ(run, 12);

  // A block through stream 3, as a data link hands it over.
  {
    std::error_code ec;
    torva::SharedMemory shm = torva::SharedMemory::open("SHM_7", ec);
    auto* base = static_cast<tape_shm*>(shm.map(ec));
    ASSERT_NE(base, nullptr);
    stream_record& s = base->streams[2];
    std::memcpy(s.data, "hello", 5);
    s.length = 5;
    s.client_word = 0;
    std::atomic_ref<std::int32_t>(s.ready).store(1);
    torva::Event master = torva::Event::open(master_event_name(7), ec);
    ASSERT_TRUE(master.set());
    torva::unmapView(base, ec);
  }
  std::string blocks;
  torva::testing::waitUntil([&] {
    blocks = torva::testing::readFile(standins.file("drive0.blocks"));
    return blocks.size() >= 8192;
  }, 2s, 10ms);
  ASSERT_EQ(blocks.size(), 8192u);
  EXPECT_EQ(blocks.substr(0, 8), "QUBEDATA");
  EXPECT_EQ(blocks.substr(24, 5), "hello");
  EXPECT_EQ(blocks.substr(29), std::string(8192 - 29, '\x5E'));
  StreamState ss;
  ASSERT_EQ(c.streamState(cap, 3, ss), 0);
  EXPECT_EQ(ss.blocks, 1);
  EXPECT_EQ(ss.bytes, 8192);

  ASSERT_EQ(c.setState(cap, 1), 0);
  awaitState(c, cap, 1, 5);  // the drive has finished the block
  ASSERT_EQ(c.closeFile(cap, 1), 0);
  awaitState(c, cap, 1, 3);
  ASSERT_EQ(c.dismount(cap, 1), 0);
  awaitState(c, cap, 1, 1);
  ASSERT_EQ(c.initialise(cap, 1, "NEW", "VOL1"), 0);
  awaitState(c, cap, 1, 1);
  ASSERT_EQ(c.identify(cap, 1), 0);
  awaitState(c, cap, 1, 3);
  ASSERT_EQ(c.dismount(cap, 1), 0);
  ASSERT_EQ(c.deallocate(cap, 1), 0);
  EXPECT_EQ(c.deviceState(cap, 1, st), 15);
  ASSERT_EQ(c.deallocate(cap, 2), 0);
  EXPECT_EQ(c.free(cap), 0);
  EXPECT_EQ(c.free(cap), 8);
}

// A stopped recorder ends its real drive and data link tasks and leaves
// nothing in shared memory, so the next start meets no dead objects.
TEST_F(TapeServerProcess, StopEndsTheTasksAndLeavesNothingBehind) {
  torva::testing::writeFile(config.file("TS_configuration"),
                            "file disk1\n\nPipeTask\n\nfile_path_base " + standins.path() + "\n");
  start();
  ASSERT_TRUE(server.waitForOutput("TORVA Tape Driver")) << server.out();
  std::error_code ec;
  torva::SharedMemory shm = torva::SharedMemory::open("SHM_7", ec);
  auto* base = static_cast<const unsigned char*>(shm.map(ec));
  ASSERT_NE(base, nullptr);
  pid_t driver = word(base, 32 + 4);
  torva::unmapView(const_cast<unsigned char*>(base), ec);
  shm.close();
  ASSERT_GT(driver, 0);

  EXPECT_EQ(server.stop(), 0) << server.out() << server.err();
  EXPECT_NE(::kill(driver, 0), 0) << "the drive task still runs";
  EXPECT_EQ(ns.objects(), std::vector<std::string>{});
}

TEST_F(TapeServerProcess, StubsAnswerAndUnknownProceduresAreRefused) {
  writeConfiguration();
  start();
  TsClient c(port);
  for (int proc : {4, 5, 6, 11, 17, 18, 19, 20}) EXPECT_EQ(c.stub(proc), 0) << proc;
  for (int proc : {1, 15, 21, 22, 31, 34}) EXPECT_EQ(c.callUnknown(proc), RPC_PROCUNAVAIL) << proc;
}

// Raw datagrams to the server's port, each answered by one reply.
class Datagrams {
 public:
  explicit Datagrams(int port) : sock_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    to_.sin_family = AF_INET;
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to_.sin_port = htons(static_cast<std::uint16_t>(port));
  }
  ~Datagrams() { ::close(sock_); }

  // A call of the procedure with null credentials, followed by the words.
  static std::vector<std::uint32_t> call(std::uint32_t xid, std::uint32_t procedure) {
    return {xid, 0, 2, TS_PROGRAM, TS_VERSION, procedure, 0, 0, 0, 0};
  }

  // The reply's words from its accept status on; empty when none came.
  std::vector<std::uint32_t> exchange(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint32_t> wire;
    for (std::uint32_t w : words) wire.push_back(htonl(w));
    ::sendto(sock_, wire.data(), wire.size() * 4, 0, reinterpret_cast<sockaddr*>(&to_),
             sizeof to_);
    pollfd p{sock_, POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1) return {};
    std::uint32_t reply[64];
    ssize_t n = ::recv(sock_, reply, sizeof reply, 0);
    std::vector<std::uint32_t> out;
    // xid, REPLY, MSG_ACCEPTED, verifier flavour and length, then the accept status.
    for (ssize_t i = 5; i < n / 4; ++i) out.push_back(ntohl(reply[i]));
    return out;
  }

 private:
  int sock_;
  sockaddr_in to_{};
};

TEST_F(TapeServerProcess, ARequestCutShortBorrowsNothingFromAnEarlierOne) {
  writeConfiguration();
  start();
  Capability cap{};
  {
    TsClient c(port);
    ASSERT_EQ(c.claim(cap), 0);
  }
  std::uint32_t cap_words[2];
  std::memcpy(cap_words, cap.data(), sizeof cap_words);
  Datagrams d(port);
  // The capability travels as its 8 bytes, which the words put back as sent.
  auto whole = Datagrams::call(1, TS_INQUIRE_STATE);
  whole.push_back(ntohl(cap_words[0]));
  whole.push_back(ntohl(cap_words[1]));
  auto reply = d.exchange(whole);
  ASSERT_EQ(reply.size(), 3u);
  EXPECT_EQ(reply[0], 0u);  // SUCCESS
  EXPECT_EQ(reply[1], 0u);  // status
  EXPECT_EQ(reply[2], 1u);  // halted

  // The same call without its capability is not completed from the one before.
  reply = d.exchange(Datagrams::call(2, TS_INQUIRE_STATE));
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply[0], 4u);  // GARBAGE_ARGS

  // A name whose length is far beyond any datagram is refused as undecodable,
  // and the server goes on serving.
  auto huge = Datagrams::call(3, TS_ALLOCATE_DEVICE);
  huge.insert(huge.end(), {1, ntohl(cap_words[0]), ntohl(cap_words[1]), 0x7FFFFFF0u});
  reply = d.exchange(huge);
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply[0], 4u);
  TsClient c(port);
  EXPECT_TRUE(c.ping());
}

// A drive task that never answers holds an allocation for the whole
// allocation limit (30 s); the copies a resending client adds meanwhile are
// answered from the first one's reply, so they keep nobody waiting longer.
TEST_F(TapeServerProcess, AResentAllocationRunsOnceAndHoldsUpOthersAtMostItsLimit) {
  writeConfiguration("tape_block_size 8\nmsg_reporting_level 0x80FFF9\n");
  server.start(binPath("tapeserver"), {std::to_string(port), std::to_string(key)},
               {{"TORVATSBASE", config.path()}, {"TORVA_STANDIN_DIR", standins.path()},
                {"TORVA_STANDIN_DELAY_MS", "600000"}});
  ASSERT_TRUE(server.waitForOutput("Entering server loop")) << server.out();
  Capability cap{};
  {
    TsClient c(port);
    ASSERT_EQ(c.claim(cap), 0);
  }
  int allocated = -2;
  std::thread resending([&] {
    TsClient c(port, 60s);
    std::string got;
    allocated = c.allocate(cap, 1, "disk1", got);
  });
  std::this_thread::sleep_for(16s);  // the resending client has sent its copies
  TsClient other(port);
  std::vector<DeviceInfo> devices;
  auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(other.availableDevices(devices), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 30s);
  resending.join();
  EXPECT_EQ(allocated, 6);
  std::string out = server.out();
  std::size_t runs = 0;
  for (auto at = out.find("procedure 23 called."); at != std::string::npos;
       at = out.find("procedure 23 called.", at + 1))
    ++runs;
  EXPECT_EQ(runs, 1u) << out;
}

TEST_F(TapeServerProcess, CapabilitiesOutliveARestart) {
  writeConfiguration();
  start();
  Capability cap{};
  {
    TsClient c(port);
    ASSERT_EQ(c.claim(cap), 0);
  }
  server.stop();
  std::string table = torva::testing::readFile(config.file("TS_capabilities"));
  ASSERT_EQ(table.size(), 256u);
  EXPECT_EQ(table.substr(0, 8), std::string(reinterpret_cast<char*>(cap.data()), 8));
  EXPECT_EQ(table.substr(8), std::string(248, '\0'));
  start();
  TsClient c(port);
  int state = 0;
  EXPECT_EQ(c.inquireState(cap, state), 0);
  EXPECT_EQ(state, 1);
}

// A start that fails ends the server with exit code 1 and its message. What
// fails for a reason of its own (the port, the configuration) fails before
// anything is made in shared memory or any task is started; nothing is left
// in shared memory.
TEST_F(TapeServerProcess, SetUpFailuresEndTheServerAndLeaveNothingBehind) {
  struct Case {
    const char* message;
    std::optional<std::string> configuration;  // none: no file
    bool portTaken;
    bool sharedMemoryMade;  // the failing step comes after it
  };
  const Case cases[] = {
      {"Unable to read configuration file", std::nullopt, false, false},
      {"tape_block_size 100000 is outside", "sink s1\n\n\ntape_block_size 100000\n", false, false},
      {"Couldn't bind to udp port - Exiting.", "sink s1 " + binPath("tape_standin") + "\n", true, false},
      {"Driver task returned", "sink s1 /no/such/program\n", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::filesystem::remove(config.file("TS_configuration"));
    if (c.configuration) torva::testing::writeFile(config.file("TS_configuration"), *c.configuration);
    int taken = -1;
    if (c.portTaken) {
      taken = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    torva::testing::ChildProcess p;
    p.start(binPath("tapeserver"), {std::to_string(port), std::to_string(key)},
            {{"TORVATSBASE", config.path()}, {"TORVA_STANDIN_DIR", standins.path()}});
    const int code = p.wait(60s);
    if (taken >= 0) ::close(taken);
    EXPECT_EQ(code, 1);
    EXPECT_NE(p.out().find(c.message), std::string::npos) << p.out();
    EXPECT_EQ(p.out().find("File mapped object") != std::string::npos, c.sharedMemoryMade) << p.out();
    EXPECT_EQ(p.out().find(" has pid "), std::string::npos) << "a task was started: " << p.out();
    EXPECT_EQ(ns.objects(), std::vector<std::string>{});
  }
}

// A port or key the server cannot serve as given is refused before the
// server touches anything: "88888" would be read as 23352, and "65433" would
// put its data links on ports above 65535.
TEST_F(TapeServerProcess, APortOrKeyItCannotServeGetsTheUsageLine) {
  const std::string usage = "Usage:\t" + binPath("tapeserver") +
                            " [UDP port [shared-memory key]]\n"
                            "\tthe port is 1 to 65432 (its data links listen on TCP port + 100 and up), "
                            "the key 1 to 2147483647 (default: the port)\n";
  const std::string given = std::to_string(port);
  const std::vector<std::string> cases[] = {
      {"88888"}, {"0"}, {"70000"}, {"65433"}, {"-42184"}, {given + "x"}, {"abc"}, {""}, {" " + given},
      {given, "0"}, {given, "7x"}, {given, "-7"}, {given, "2147483648"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE("\"" + args.front() + "\" " + (args.size() > 1 ? args.back() : ""));
    torva::testing::ChildProcess p;
    p.start(binPath("tapeserver"), args, {{"TORVATSBASE", config.path()}});
    EXPECT_EQ(p.wait(), 1);
    EXPECT_TRUE(p.out().ends_with(usage)) << p.out();
    EXPECT_EQ(ns.objects(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tape::testing
