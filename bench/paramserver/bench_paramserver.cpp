// Register reads through RPC beside the null procedure's round trip, and a
// lookup by name in a database of 50000 registers beside one of 500.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench.h"
#include "classes.h"
#include "database.h"
#include "ers_client.h"
#include "torva/process.h"
#include "torva/shared_memory.h"
#include "torva/testing.h"

namespace {

using torva::bench::report;
using torva::bench::seconds;

// Lookups per second of random existing names in a database of count registers.
double lookupRate(int count, std::int64_t lookups) {
  // The database functions take no handle, so both sizes are measured in one shared database
  // within this process. These calls precede the adding of this round's names.
  ersDbUpdate();
  ersClassReset();
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    // The pair i % 100 and i / 100 differs for each i, so no name occurs twice: 1234 gives
    // Ge34.c12.Gain.
    names.push_back("Ge" + std::to_string(i % 100) + ".c" + std::to_string(i / 100) + ".Gain");
    ersNbAdd(names.back().c_str(), "ersTestSizeOnly");
  }
  ersDbUpdate();
  ersDbSort();
  // The fixed seed repeats the same sequence of draws in each run and for both database sizes.
  std::mt19937 random(1);
  std::vector<const char*> order;
  // The pointers refer to strings inside names, so names must not grow or change from here on.
  // Drawing them beforehand keeps the random generator out of the timed loop.
  for (std::int64_t i = 0; i < 4096; ++i) order.push_back(names[random() % names.size()].c_str());
  int found = 0;
  double s = seconds(
      [&](std::int64_t n) {
        // The mask wraps the index round the 4096 prepared names, so lookup 4097 uses entry 1;
        // this works because 4096 is a power of two. Counting the hits also makes use of each
        // result.
        for (std::int64_t i = 0; i < n; ++i) found += ersDbFind(order[i & 4095]) >= 0;
      },
      lookups);
  if (found != lookups) std::fprintf(stderr, "lookups failed: %d of %lld\n", static_cast<int>(lookups - found),
                                     static_cast<long long>(lookups));
  return lookups / s;
}

// A ParamServer of its own for the run, stopped at the end.
class Server {
 public:
  explicit Server(const std::string& directory) : port_(torva::testing::freeUdpPort()) {
    std::string config = directory + "/bench.cfg";
    // The stream is a temporary that closes at the end of this statement, so the configuration is
    // complete on disc before the server starts.
    std::ofstream(config) << "reg.store ersTestStore\n";
    ::setenv("TORVABASE", directory.c_str(), 1);
    ::setenv("TORVA_MSGLOG", (directory + "/messages.log").c_str(), 1);
    // Its class names reach the test classes.
    process_.start(torva::programDirectory() + "/ParamServer", {std::to_string(port_), "bench", config, "ersTestConfig"},
                   {{"LD_LIBRARY_PATH", torva::testing::testLibraryDir()}});
  }
  ~Server() { process_.stop(); }
  int port() const { return port_; }
  // Polling also stops when the process dies, so a server that fails at once does not cost the
  // full five seconds. The last check then tells that case from an answered ping.
  bool waitUntilServing(ers::Client& client) {
    return torva::testing::waitUntil([&] { return client.ping() || !process_.running(); },
                                     std::chrono::seconds(5), std::chrono::milliseconds(50)) &&
           process_.running();
  }

 private:
  int port_;
  torva::testing::ChildProcess process_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = torva::bench::smoke(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  {
    // Destruction runs backwards: the client goes first, then the server is stopped, and the
    // directory holding its configuration and log is removed last.
    torva::testing::TempDir directory;
    Server server(directory.path());
    ers::Client client(server.port(), "bench");
    if (!server.waitUntilServing(client)) {
      std::fprintf(stderr, "ParamServer did not answer: %s\n", client.lastError().c_str());
      return 1;
    }
    // Writing and reading back shows that the register exists and keeps its value before its reads
    // are timed.
    if (client.write("reg.store", "1.25 V") != 0 || client.read("reg.store").value != "1.25 V") {
      std::fprintf(stderr, "ParamServer does not serve the benchmark's register\n");
      return 1;
    }
    const std::int64_t calls = smoke ? 200 : 50000;
    double nullRate = calls / seconds([&](std::int64_t n) {
                        for (std::int64_t i = 0; i < n; ++i) client.ping();
                      }, calls);
    double readRate = calls / seconds([&](std::int64_t n) {
                        for (std::int64_t i = 0; i < n; ++i) client.read("reg.store");
                      }, calls);
    report("register reads through RPC", readRate, "null procedure", nullRate, "calls/s");
  }
  // Must follow the block above, whose end stops the server.
  torva::removeStaleObjects();  // the stopped server's instance guard

  const std::int64_t lookups = smoke ? 20000 : 5000000;
  double small = lookupRate(500, lookups);
  double large = lookupRate(ERS_MAX_REGISTERS, lookups);
  report("lookups by name among 50000 registers", large, "among 500", small, "lookups/s");
  // The rate turned into time per lookup: 20 million lookups per second would print as 50.0 ns.
  std::printf("%-44s %12.1f ns\n", "one lookup among 50000 registers", 1e9 / large);
  return 0;
}
