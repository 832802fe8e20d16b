// The spectrum server over UDP on this machine: lookups and 8192-byte count
// reads beside the null procedure, all against the real program.
#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "sasclient.h"
#include "torva/process.h"
#include "torva/testing.h"

namespace {

using torva::bench::report;
using torva::bench::seconds;

// The callable is a template parameter, so the std::function inside seconds is entered once per
// measurement and not once per call.
template <class Call>
double callRate(std::int64_t calls, Call call) {
  return calls / seconds(
                     [&](std::int64_t n) {
                       for (std::int64_t i = 0; i < n; ++i) call();
                     },
                     calls);
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t calls = torva::bench::smoke(argc, argv) ? 200 : 50000;
  torva::bench::Broker broker;
  int port = torva::testing::freeUdpPort();
  torva::testing::ChildProcess server;
  server.start(torva::programDirectory() + "/specserver", {"-p" + std::to_string(port)});
  sas::Client client(port);
  // Stays 1 unless all three measurements have been made, so a server that does not serve gives a
  // failing exit code.
  int rc = 1;
  // Ends at the first answered ping, when the server exits, or after two seconds. The outcome is
  // not needed here, as the authorisation below decides whether to measure.
  torva::testing::waitUntil([&] { return client.ping() || !server.running(); }, std::chrono::seconds(2),
                            std::chrono::milliseconds(20));
  // Authorisation comes first, and a failure there skips the creation. The spectrum has 4096
  // 32-bit channels, 16384 bytes, so the 2048-element reads below take its first half.
  if (client.authorise("bench", sas::kWrite) == 0 && client.create("bench", {0}, {4096}, 0, sas::kU32) == 0) {
    sas::Header header;
    std::vector<uint8_t> bytes;
    uint32_t status;
    sas::Window window{{0}, {4096}};
    double null = callRate(calls, [&] { client.ping(); });
    double lookup = callRate(calls, [&] { client.lookup("bench", header); });
    double read = callRate(calls, [&] { client.read("bench", 1, 0, 2048, window, sas::kU32, bytes, status); });
    report("lookup", lookup, "null procedure", null, "calls/s");
    report("read of 8192 bytes of counts", read, "null procedure", null, "calls/s");
    // MB means 1024 * 1024 bytes here: 12800 reads per second print as 100.0.
    std::printf("%-44s %12.1f MB/s\n", "read of 8192 bytes of counts", read * 8192 / (1024.0 * 1024.0));
    rc = 0;
  } else {
    std::printf("the spectrum server did not serve: %s\n", client.lastError().c_str());
  }
  server.stop();
  return rc;
}
