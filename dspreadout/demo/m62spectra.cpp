// m62spectra <spectrum server port> [channels]: prints the first channels
// (default 16) of each trace spectrum of the DSP readout, "cM62.adc1" to
// "cM62.adc8", that the spectrum server holds (one it does not hold is passed
// over; any other failure ends the run). Its claim of the server is
// given back on every way out, SIGINT and SIGTERM included.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sasclient.h"
#include "torva/client_stop.h"
#include "torva/number_argument.h"

int main(int argc, char** argv) {
  const auto wanted = argc == 3 ? torva::numberArgument(argv[2], 1, INT32_MAX, 0) : 16;
  const int port = argc >= 2 ? torva::portArgument(argv[1]) : 0;
  if (argc < 2 || argc > 3 || !wanted || port == 0) {
    std::fprintf(stderr, "usage: m62spectra <spectrum server port> [channels]\n");
    return 2;
  }
  torva::rpc::stopOnSignals();
  sas::Client server(port);
  sas::Claim claim(server, "m62spectra", 0);
  if (claim.status() != 0) {
    std::fprintf(stderr, "m62spectra: %s at port %s: %s\n",
                 claim.status() == sas::kRpcFailed ? "no spectrum server answers" : "the spectrum server refused the claim",
                 argv[1], server.failureText(claim.status()).c_str());
    return 1;
  }
  for (int n = 1; n <= 8 && !torva::rpc::stopRequested(); ++n) {
    std::string name = "cM62.adc" + std::to_string(n);
    sas::Header header;
    // A spectrum the readout has not made is passed over; a lookup that
    // failed otherwise (no answer, say) would pass for one.
    if (int st = server.lookup(name, header); st == sas::kNoSuchSpectrum) {
      continue;
    } else if (st != 0) {
      std::fprintf(stderr, "m62spectra: %s cannot be looked up: %s\n", name.c_str(), server.failureText(st).c_str());
      return 1;
    }
    uint32_t channels = std::min(static_cast<uint32_t>(*wanted), header.range[0]);
    std::vector<uint8_t> bytes;
    uint32_t status = 0;
    if (int st = server.read(name, 1, 0, channels, sas::Window{{0}, {header.range[0]}}, sas::kS32, bytes, status);
        st != 0) {
      std::fprintf(stderr, "m62spectra: %s cannot be read: %s\n", name.c_str(), server.failureText(st).c_str());
      return 1;
    }
    std::printf("%-10s", name.c_str());
    for (std::size_t k = 0; k + 4 <= bytes.size(); k += 4) {
      int32_t count;
      std::memcpy(&count, &bytes[k], 4);
      std::printf(" %d", count);
    }
    std::printf("\n");
  }
  if (torva::rpc::stopRequested()) {
    std::fprintf(stderr, "m62spectra: stopped by a signal\n");
    return 1;
  }
  if (int st = claim.release(); st != 0) {
    std::fprintf(stderr, "m62spectra: the claim of the spectrum server at port %s was not given back: %s\n", argv[1],
                 server.failureText(st).c_str());
    return 1;
  }
  return 0;
}
