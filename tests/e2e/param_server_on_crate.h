// ParamServer on a simulated crate for tests of register classes: its own
// namespace, object broker, base directory and message log, the database
// built by the test configuration class, and the single writes that reached
// the crate, read from its journal (TORVA_VISA_JOURNAL) a batch at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "torva/testing.h"
#include "torva/visa_simulator.h"

namespace torva::testing {

constexpr int kA16 = 1;
constexpr int kA24 = 2;
constexpr int kA32 = 3;

struct BusWrite {
  int space;
  uint64_t address;
  int width;
  uint32_t data;
  bool operator==(const BusWrite&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const BusWrite& w) {
  return out << "space " << w.space << " 0x" << std::hex << w.address << " w" << std::dec
             << w.width << " = 0x" << std::hex << w.data << std::dec;
}

class JournalWrites {
 public:
  explicit JournalWrites(std::string journal) : journal_(std::move(journal)) {}

  // The successful single writes since the last call.
  std::vector<BusWrite> next() {
    std::vector<BusWrite> writes;
    auto journal = torva::visa::readJournalFile(journal_);
    for (std::size_t i = seen_; i < journal.size(); ++i) {
      const auto& a = journal[i];
      if (a.direction == torva::visa::Direction::write && !a.block && a.status >= 0)
        writes.push_back({a.space, a.address, a.width, a.data.empty() ? 0 : a.data[0]});
    }
    seen_ = journal.size();
    return writes;
  }

 private:
  std::string journal_;
  std::size_t seen_ = 0;
};

class ParamServerOnCrate : public ::testing::Test {
 protected:
  // Starts ParamServer on port_ as resource "crate1", with the crate file
  // and the configuration given, read by the test configuration class named
  // (given by its path: the build's class folder holds no test class), and
  // waits until it serves.
  void startServer(const std::string& crate, const std::string& configuration,
                   const std::string& configurationClass = "ersTestConfig") {
    writeFile(dir_.file("crate"), crate);
    writeFile(dir_.file("crate.cfg"), configuration);
    port_ = freeUdpPort();
    server_.start(binPath("ParamServer"),
                  {std::to_string(port_), "crate1", dir_.file("crate.cfg"), testClassPath(configurationClass)},
                  {{"TORVA_CRATE", dir_.file("crate")},
                   {"TORVA_VISA_JOURNAL", dir_.file("journal")},
                   {"TORVA_MSGLOG", dir_.file("messages.log")},
                   {"TORVABASE", dir_.path()}});
    ASSERT_TRUE(server_.waitForOutput("installed on port")) << server_.out() << server_.err();
  }

  // Stopped, the server ends cleanly: under the sanitizers a report at its
  // exit (memory lost with the database, say) fails the test too.
  void TearDown() override {
    if (server_.running()) {
      EXPECT_EQ(server_.stop(), 0) << server_.err();
    }
  }

  // The successful single writes the modules saw since the last call.
  std::vector<BusWrite> newWrites() { return journal_.next(); }

  // Whether the message log holds this line ("source<TAB>level<TAB>text").
  bool logged(const std::string& line) const {
    return ("\n" + readFile(dir_.file("messages.log"))).find("\n" + line + "\n") != std::string::npos;
  }

  ScopedNamespace namespace_;
  Broker broker_;
  TempDir dir_;
  ChildProcess server_;
  int port_ = 0;
  JournalWrites journal_{dir_.file("journal")};
};

}  // namespace torva::testing
