// The vxi library's own cost per register access: single 16-bit writes and
// reads through vxiWrite and vxiRead on the simulated crate, beside the bare
// simulated-bus calls viOut16 and viIn16 to the same register in the same run.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "bench.h"
#include "torva/library.h"
#include "torva/process.h"
#include "torva/visa.h"
#include "vxi.h"

namespace {

using torva::bench::report;
using torva::bench::seconds;

// One card in slot 2 with its A24 window at 0x200000. The slot and addresses used in main depend
// on this text, so change them together.
const char* const kCrate = "card 2 manufacturer=0xF5A model=0x110 space=A24 size=512K base=0x200000\n";

// Ends the process when the name is missing, so callers use the pointer without a null check.
template <typename F>
F symbol(void* library, const char* name) {
  auto f = reinterpret_cast<F>(torva::librarySymbol(library, name));
  if (!f) {
    std::fprintf(stderr, "bench_vxi: no %s in the vxi library\n", name);
    std::exit(1);
  }
  return f;
}

// The body gets the count and runs its own loop, so std::function's indirect call is not paid on
// each access.
double rate(std::int64_t n, const std::function<void(std::int64_t)>& body) { return n / seconds(body, n); }

}  // namespace

int main(int argc, char** argv) {
  std::int64_t accesses = torva::bench::smoke(argc, argv) ? 2000 : 2000000;

  torva::bench::Broker broker;
  char crate[] = "/tmp/bench_vxi_crate_XXXXXX";
  // mkstemp fills in the X's in place, so the array must be writable and afterwards holds the real
  // file name.
  int fd = mkstemp(crate);
  if (fd < 0 || write(fd, kCrate, std::char_traits<char>::length(kCrate)) < 0) {
    std::perror("bench_vxi: crate file");
    return 1;
  }
  close(fd);
  // Must be set before the library is loaded below, because loading scans the crate.
  setenv("TORVA_CRATE", crate, 1);
  unsetenv("TORVA_VISA_JOURNAL");
  unsetenv("TORVA_VISA_LIBRARY");

  std::string error;
  const std::string vxiFile = torva::programDirectory() + "/../lib/" + torva::libraryFileName("vxi");
  void* library = torva::loadLibraryFile(vxiFile, error);  // scans the crate
  if (!library) {
    std::fprintf(stderr, "bench_vxi: %s\n", error.c_str());
    return 1;
  }
  // decltype takes the signature from vxi.h without evaluating the name, so the call type follows
  // the header.
  auto vxiWriteFn = symbol<decltype(&vxiWrite)>(library, "vxiWrite");
  auto vxiReadFn = symbol<decltype(&vxiRead)>(library, "vxiRead");

  // Both paths must reach one register for a fair comparison: channel 1, offset 0x10 is 0x200000 +
  // (1 << 8) + 0x10 = 0x200110. The short-circuit order matters too, as each handle is opened
  // before its use.
  VisaSession rm = 0, session = 0;
  // Failing calls are quick: figures of a crate that does not answer would mislead.
  if (viOpenDefaultRM(&rm) < 0 || viOpen(rm, "vxi0::memacc", 0, 0, &session) < 0 ||
      vxiWriteFn(2, 1, 0x10, 16, 1) != 0 || viOut16(session, kVisaA24, 0x200110, 1) < 0) {
    std::fprintf(stderr, "bench_vxi: the simulated card does not answer\n");
    unlink(crate);
    return 1;
  }

  int value = 0;
  std::uint16_t datum = 0;
  double vxiWrites = rate(accesses, [&](std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) vxiWriteFn(2, 1, 0x10, 16, static_cast<int>(i));
  });
  // The cast keeps the low 16 bits, so i = 65536 writes 0 again.
  double busWrites = rate(accesses, [&](std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) viOut16(session, kVisaA24, 0x200110, static_cast<std::uint16_t>(i));
  });
  double vxiReads = rate(accesses, [&](std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) vxiReadFn(2, 1, 0x10, 16, &value);
  });
  double busReads = rate(accesses, [&](std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) viIn16(session, kVisaA24, 0x200110, &datum);
  });
  report("vxiWrite 16-bit, simulated crate", vxiWrites, "viOut16", busWrites, "accesses/s");
  report("vxiRead 16-bit, simulated crate", vxiReads, "viIn16", busReads, "accesses/s");

  // mkstemp files are not removed automatically.
  unlink(crate);
  return 0;
}
