// Two instances of specserver on one computer share the spectrum directory:
// each keeps and releases its own spectra, readers find both instances'
// spectra, and a name one instance holds is refused by the other.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sasclient.h"
#include "torva/names.h"
#include "torva/process.h"
#include "torva/stepped_process.h"
#include "torva/sync.h"
#include "torva/testing.h"

namespace {

using torva::testing::binPath;
using torva::testing::ChildProcess;

class Instances : public ::testing::Test {
 protected:
  struct Server {
    int port = 0;
    ChildProcess process;
    std::unique_ptr<sas::Client> client;
  };

  void start(Server& server) {
    server.port = torva::testing::freeUdpPort();
    server.process.start(binPath("specserver"), {"-p" + std::to_string(server.port)}, {{"TORVABASE", dir_.path()}});
    ASSERT_TRUE(server.process.waitForOutput("Spectrum Access Server Installed")) << server.process.out();
    server.client = std::make_unique<sas::Client>(server.port);
    ASSERT_EQ(server.client->authorise("instances", sas::kWrite), 0);
  }
  static void stop(Server& server) {
    server.client.reset();
    EXPECT_EQ(server.process.stop(), 0) << server.process.out();
  }
  // What a test leaves running is stopped as an operator stops it, which
  // must leave nothing in the namespace.
  ~Instances() override {
    for (Server* server : {&a_, &b_})
      if (server->process.running()) stop(*server);
  }

  // What a readout program on the computer finds for name.
  static std::string readerLength(const std::string& name) {
    ChildProcess reader;
    reader.start(binPath("sas_reader_probe"), {"len", name});
    reader.wait();
    return reader.out();
  }
  // Whether the count mapping of name exists in shared memory.
  bool mapped(const std::string& name) const {
    const std::string suffix = ".m." + torva::escapeName(name);
    for (const auto& object : namespace_.objects())
      if (object.size() >= suffix.size() && object.compare(object.size() - suffix.size(), suffix.size(), suffix) == 0)
        return true;
    return false;
  }

  static int create(Server& server, const std::string& name) {
    return server.client->create(name, {0}, {1000}, 0, sas::kU32);
  }
  static int write(Server& server, const std::string& name, uint32_t array, uint32_t first) {
    std::vector<uint8_t> bytes(4000);
    for (uint32_t i = 0; i < 1000; ++i) {
      uint32_t v = first + i;
      std::memcpy(&bytes[4 * i], &v, 4);
    }
    uint32_t status;
    return server.client->write(name, array, 0, kAll, sas::kU32 | sas::kHostOrder, bytes, status);
  }
  // Whether the array holds the counts write() gave it.
  static bool holds(Server& server, const std::string& name, uint32_t array, uint32_t first) {
    std::vector<uint8_t> bytes;
    uint32_t status;
    if (server.client->read(name, array, 0, 1000, kAll, sas::kU32, bytes, status) != 0) return false;
    for (uint32_t i = 0; i < 1000; ++i) {
      uint32_t v;
      std::memcpy(&v, &bytes[4 * i], 4);
      if (v != first + i) return false;
    }
    return true;
  }
  static std::string errorReport(Server& server) {
    std::string text;
    server.client->errorReport(text);
    return text;
  }

  static inline const sas::Window kAll{{0}, {1000}};

  torva::testing::ScopedNamespace namespace_;
  std::unique_ptr<torva::testing::Broker> broker_ = std::make_unique<torva::testing::Broker>();
  torva::testing::TempDir dir_;
  Server a_, b_;
};

TEST_F(Instances, EachKeepsAndReleasesItsOwnSpectra) {
  ASSERT_NO_FATAL_FAILURE(start(a_));
  ASSERT_EQ(create(a_, "a/1"), 0);
  ASSERT_EQ(create(a_, "a/2"), 0);
  ASSERT_EQ(write(a_, "a/1", 1, 100), 0);
  ASSERT_NO_FATAL_FAILURE(start(b_));  // a second start leaves the first instance's records alone
  EXPECT_EQ(readerLength("a/1"), "len 4096\n");
  ASSERT_EQ(create(b_, "b/1"), 0);
  ASSERT_EQ(create(b_, "b/2"), 0);
  ASSERT_EQ(write(b_, "b/1", 1, 200), 0);

  // Array 2 on spectra made before the other instance started, in both.
  ASSERT_EQ(a_.client->arrayOptions("a/1", 2, 0, sas::kU32), 0) << errorReport(a_);
  ASSERT_EQ(b_.client->arrayOptions("b/1", 2, 0, sas::kU32), 0) << errorReport(b_);
  ASSERT_EQ(write(a_, "a/1", 2, 300), 0);
  ASSERT_EQ(write(b_, "b/1", 2, 400), 0);

  // A delete releases the mapping at once, in either instance.
  ASSERT_EQ(a_.client->remove("a/2"), 0);
  EXPECT_FALSE(mapped("a/2"));
  ASSERT_EQ(b_.client->remove("b/2"), 0);
  EXPECT_FALSE(mapped("b/2"));
  EXPECT_TRUE(mapped("a/1"));
  EXPECT_TRUE(mapped("b/1"));

  for (const char* name : {"a/1", "b/1"}) EXPECT_EQ(readerLength(name), "len 8192\n") << name;
  for (const char* name : {"a/2", "b/2"}) EXPECT_EQ(readerLength(name), "len 0\n") << name;
  EXPECT_TRUE(holds(a_, "a/1", 1, 100));
  EXPECT_TRUE(holds(a_, "a/1", 2, 300));
  EXPECT_TRUE(holds(b_, "b/1", 1, 200));
  EXPECT_TRUE(holds(b_, "b/1", 2, 400));

  stop(a_);
  EXPECT_TRUE(holds(b_, "b/1", 1, 200));
  stop(b_);
  broker_.reset();
  EXPECT_EQ(namespace_.objects(), std::vector<std::string>{});
}

TEST_F(Instances, ANameTheOtherHoldsIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start(a_));
  ASSERT_NO_FATAL_FAILURE(start(b_));
  struct {
    Server& holder;
    Server& other;
    std::string name;
  } orders[] = {{a_, b_, "first"}, {b_, a_, "second"}};
  for (auto& order : orders) {
    SCOPED_TRACE(order.name);
    ASSERT_EQ(create(order.holder, order.name), 0);
    ASSERT_EQ(write(order.holder, order.name, 1, 7), 0);
    EXPECT_EQ(create(order.other, order.name), 4);
    EXPECT_EQ(errorReport(order.other),
              order.name + ": Spectrum already exists in server instance " + std::to_string(order.holder.port));
    EXPECT_TRUE(holds(order.holder, order.name, 1, 7));
    EXPECT_EQ(readerLength(order.name), "len 4096\n");

    // Once the holder deleted it, the name is free for the other.
    ASSERT_EQ(order.holder.client->remove(order.name), 0);
    ASSERT_EQ(create(order.other, order.name), 0);
    ASSERT_EQ(write(order.other, order.name, 1, 9), 0);
    EXPECT_EQ(readerLength(order.name), "len 4096\n");
    ASSERT_EQ(order.other.client->remove(order.name), 0);
    EXPECT_EQ(readerLength(order.name), "len 0\n");
    EXPECT_FALSE(mapped(order.name));
  }
}

TEST_F(Instances, AStartFreesOnlyTheRecordsOfInstancesNoLongerRunning) {
  ASSERT_NO_FATAL_FAILURE(start(a_));
  ASSERT_NO_FATAL_FAILURE(start(b_));
  ASSERT_EQ(create(a_, "kept"), 0);
  ASSERT_EQ(create(b_, "lost"), 0);
  b_.process.signal(SIGKILL);
  b_.process.wait();
  b_.client.reset();
  EXPECT_EQ(readerLength("lost"), "len 4096\n");  // the record outlives its killed instance

  Server c;
  ASSERT_NO_FATAL_FAILURE(start(c));
  EXPECT_EQ(readerLength("lost"), "len 0\n");
  EXPECT_EQ(readerLength("kept"), "len 4096\n");
  ASSERT_EQ(create(c, "lost"), 0);  // the name of a stopped instance is free
  EXPECT_EQ(create(c, "kept"), 4);
  stop(c);
  stop(a_);
  broker_.reset();
  namespace_.clearObjectsOfKilledProcesses();  // the guard of the instance killed above
}

// An instance killed inside a create while it holds one of the directory's
// NetVars (it is run step by step until it has taken the NetVar's lock): the other instance's creates go on, readers find
// spectra, a new instance starts, and all stop when asked, without the
// broker's restart.
TEST_F(Instances, AnInstanceKilledInsideACreateStopsNobody) {
  ASSERT_NO_FATAL_FAILURE(start(a_));
  ASSERT_EQ(create(a_, "before"), 0);
  sas::Client patient(a_.port, "127.0.0.1", std::chrono::seconds(60));
  patient.setCapability(a_.client->capability());
  for (const char* netvar : {"MemSASBlock", "MemSASNames0", "MemSASBases0"}) {
    SCOPED_TRACE(netvar);
    std::error_code ec;
    torva::Semaphore lock = torva::Semaphore::open(std::string("NetVarSem_") + netvar, ec);
    ASSERT_TRUE(lock) << ec.message();
    Server victim;
    ASSERT_NO_FATAL_FAILURE(start(victim));
    const pid_t pid = victim.process.pid();
    {
      torva::testing::SteppedProcess stepped(pid);
      ASSERT_TRUE(stepped.seized()) << std::strerror(errno);
      // Not answered while the instance stands still: the request waits in its socket.
      sas::Client hasty(victim.port, "127.0.0.1", std::chrono::milliseconds(200));
      hasty.setCapability(victim.client->capability());
      hasty.create("victim", {0}, {1000}, 0, sas::kU32);
      // One instruction at a time from the request on took most of a minute
      // on a loaded machine: the NetVars are taken under the directory's
      // guard, so up to the guard the instance runs from one system call
      // to the next.
      ASSERT_TRUE(stepped.stepUntil([] { return torva::InstanceGuard::isHeld("SASDirectory"); },
                                    torva::testing::SteppedProcess::Step::systemCall))
          << "the create never took the directory's guard";
      ASSERT_TRUE(stepped.stepUntil([&] { return lock.lastTaker() == pid; })) << "the create never took the lock";
      ::kill(pid, SIGKILL);
    }
    EXPECT_EQ(victim.process.wait(), 128 + SIGKILL);
    victim.client.reset();

    const std::string name = std::string("after/") + netvar;
    EXPECT_EQ(patient.create(name, {0}, {1000}, 0, sas::kU32), 0) << errorReport(a_);
    EXPECT_EQ(readerLength(name), "len 4096\n");
    EXPECT_EQ(readerLength("before"), "len 4096\n");
    EXPECT_NE(a_.process.err().find("lock " + namespace_.name() + ".s.NetVarSem_" + netvar + " was held by process " +
                                    std::to_string(pid) + ", which ended without releasing it"),
              std::string::npos)
        << a_.process.err();
  }
  ASSERT_NO_FATAL_FAILURE(start(b_));
  ASSERT_EQ(create(b_, "new instance"), 0);
  EXPECT_EQ(readerLength("new instance"), "len 4096\n");
  stop(b_);
  stop(a_);
}

}  // namespace
