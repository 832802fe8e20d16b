// A small client of the spectrum server: claims it, creates a spectrum,
// writes counts, reads them back, lists the spectra and lets go.
//   sas_example <port> <spectrum name> <channels>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sasclient.h"

namespace {

int check(const char* what, int status, sas::Client& server) {
  if (status == 0) return 0;
  std::string message;
  if (status != sas::kRpcFailed) server.errorReport(message);
  std::fprintf(stderr, "%s: status %d: %s\n", what, status,
               status == sas::kRpcFailed ? server.lastError().c_str() : message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <port> <spectrum name> <channels>\n", argv[0]);
    return 2;
  }
  std::string name = argv[2];
  uint32_t channels = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
  sas::Client server(std::atoi(argv[1]));
  if (!server.connected()) return check("connect", sas::kRpcFailed, server);
  if (check("authorise", server.authorise("sas_example", sas::kWrite), server)) return 1;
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
  return check("unauthorise", server.unauthorise(), server);
}
