// A small client of the spectrum server: claims it, creates a spectrum,
// writes counts, reads them back, lists the spectra and lets go, on every
// way out: a failed step and SIGINT or SIGTERM give the claim back too.
//   sas_example <port> <spectrum name> <channels>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sasclient.h"
#include "torva/client_stop.h"
#include "torva/number_argument.h"

namespace {

// 0 when the step succeeded and no stop was asked for; else says why not.
int check(const char* what, int status, sas::Client& server) {
  if (status != 0) {
    std::fprintf(stderr, "%s: status %d: %s\n", what, status, server.failureText(status).c_str());
    return 1;
  }
  if (!torva::rpc::stopRequested()) return 0;
  std::fprintf(stderr, "stopped by a signal after %s\n", what);
  return 1;
}

int run(sas::Client& server, const std::string& name, uint32_t channels) {
  sas::Claim claim(server, "sas_example", sas::kWrite);
  if (check("authorise", claim.status(), server)) return 1;
  if (check("create", server.create(name, {0}, {channels}, 0, sas::kU32), server)) return 1;
  std::printf("created %s with %u channels of 32-bit counts\n", name.c_str(), channels);

  // Counts 0, 10, 20, ... in the server's byte order.
  uint32_t shown = channels < 8 ? channels : 8;
  std::vector<uint8_t> bytes(shown * 4);
  for (uint32_t i = 0; i < shown; ++i) {
    uint32_t count = 10 * i;
    std::memcpy(&bytes[4 * i], &count, 4);
  }
  sas::Window window{{0}, {channels}};
  uint32_t status = 0;
  if (check("write", server.write(name, 1, 0, window, sas::kU32 | sas::kHostOrder, bytes, status), server)) return 1;
  std::printf("wrote channels 0-%u\n", shown - 1);

  std::vector<uint8_t> back;
  if (check("read", server.read(name, 1, 0, shown, window, sas::kU32, back, status), server)) return 1;
  std::printf("read back:");
  for (uint32_t i = 0; i < shown; ++i) {
    uint32_t count;
    std::memcpy(&count, &back[4 * i], 4);
    std::printf(" %u", count);
  }
  std::printf("\n");

  std::vector<std::string> names;
  if (check("list", server.listAll("*", names), server)) return 1;
  std::printf("spectra on the server:");
  for (const auto& n : names) std::printf(" %s", n.c_str());
  std::printf("\n");
  return check("unauthorise", claim.release(), server);
}

}  // namespace

int main(int argc, char** argv) {
  const int port = argc == 4 ? torva::portArgument(argv[1]) : 0;
  const auto channels = argc == 4 ? torva::numberArgument(argv[3], 1, UINT32_MAX, 0) : std::nullopt;
  if (port == 0 || !channels) {
    std::fprintf(stderr, "usage: %s <port> <spectrum name> <channels>\n", argv[0]);
    return 2;
  }
  torva::rpc::stopOnSignals();
  sas::Client server(port);
  return run(server, argv[2], static_cast<uint32_t>(*channels));
}
