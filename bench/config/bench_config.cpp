// Building and initialising the registers of a full crate (12 large modules)
// by writing the "config" register, beside listing the same registers over
// RPC.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench.h"
#include "ers_client.h"
#include "torva/process.h"
#include "torva/testing.h"

namespace {

using torva::bench::report;
using torva::bench::seconds;

// Slots 1-12, each card with a 1 MiB A24 window: four TDR32V, three
// ADC6414V, three QDC6414V and two Clover modules.
struct Module {
  const char* name;
  int manufacturer, model;
};
constexpr Module kModules[12] = {
    {"TDR32V1", 0xF20, 0x180},   {"TDR32V2", 0xF20, 0x180},   {"TDR32V3", 0xF20, 0x180},   {"TDR32V4", 0xF20, 0x180},
    {"ADC6414V1", 0xF5A, 0x704}, {"ADC6414V2", 0xF5A, 0x704}, {"ADC6414V3", 0xF5A, 0x704}, {"QDC6414V1", 0xF5A, 0x702},
    {"QDC6414V2", 0xF5A, 0x702}, {"QDC6414V3", 0xF5A, 0x702}, {"Clover1", 0xF20, 0x160},   {"Clover2", 0xF20, 0x160},
};

void writeCrate(const torva::testing::TempDir& dir) {
  std::string crate, config;
  for (int slot = 1; slot <= 12; ++slot) {
    const Module& m = kModules[slot - 1];
    char card[160];
    std::snprintf(card, sizeof card, "card %d manufacturer=0x%X model=0x%X space=A24 size=1M base=0x%X\n", slot,
                  m.manufacturer, m.model, slot * 0x100000);
    crate += card;
    config += std::string("module ") + m.name + " slot " + std::to_string(slot) + "\n";
  }
  torva::testing::writeFile(dir.file("crate"), crate);
  torva::testing::writeFile(dir.file("full.cfg"), config);
  torva::testing::writeFile(dir.file("empty.cfg"), "");
}

// ParamServer on that crate, starting from an empty configuration; its
// output goes to files of the directory.
bool startServer(torva::testing::ChildProcess& server, const torva::testing::TempDir& dir, int port) {
  server.start(
      torva::programDirectory() + "/ParamServer", {std::to_string(port), "bench", "empty.cfg"},
      {{"TORVABASE", dir.path()}, {"TORVA_CRATE", dir.file("crate")}, {"TORVA_MSGLOG", dir.file("messages.log")}});
  return server.waitForOutput("installed on port");
}

// Builds and lists the crate on the server at port; the exit code.
int measure(int port, bool smoke) {
  ers::Client client(port, "bench", "127.0.0.1", std::chrono::seconds(60));

  // Each build starts from an empty database, so every register is
  // initialised afresh rather than taken over from its predecessor.
  const int rounds = smoke ? 1 : 5;
  double build = 0;
  int status = 0;
  for (int i = 0; i < rounds && status == 0; ++i) {
    status = client.write("config", "empty.cfg");
    if (status == 0) build += seconds([&](std::int64_t) { status = client.write("config", "full.cfg"); }, 1);
  }
  if (status != 0) {
    std::printf("building the crate failed: status %d\n", status);
    return 1;
  }
  std::size_t registers = 0;
  int listStatus = 0;
  double list = seconds(
      [&](std::int64_t n) {
        for (std::int64_t i = 0; i < n && listStatus == 0; ++i) {
          ers::Page page = client.listAll("*");
          listStatus = page.status;
          registers = page.entries.size();
        }
      },
      rounds);
  // A listing that broke off part way would time fewer registers than were built.
  if (listStatus != 0 || registers == 0) {
    std::printf("listing the crate's registers failed: status %d, %zu registers\n", listStatus, registers);
    return 1;
  }
  std::printf("%-44s %12.1f ms\n", ("build and initialise " + std::to_string(registers) + " registers").c_str(),
              1e3 * build / rounds);
  std::printf("%-44s %12.1f ms\n", "list the same registers over RPC", 1e3 * list / rounds);
  report("full crate builds (12 large modules)", rounds / build, "listings of its registers", rounds / list, "per s");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = torva::bench::smoke(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // The object broker and ParamServer are this program's siblings.
  ::setenv("TORVA_BUILD_DIR", (torva::programDirectory() + "/..").c_str(), 0);
  torva::testing::ScopedNamespace ns;
  torva::testing::Broker broker;
  torva::testing::TempDir dir;
  writeCrate(dir);
  torva::testing::ChildProcess server;
  const int port = torva::testing::freeUdpPort();
  if (!startServer(server, dir, port)) {
    std::printf("ParamServer did not start: %s\n", server.err().c_str());
    return 1;
  }
  const int result = measure(port, smoke);
  // Stopped as an operator stops it, which leaves nothing in the namespace.
  server.stop();
  return result;
}
