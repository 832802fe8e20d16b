// Another process on the computer: finds a spectrum's counts by name through
// shmlib and works on them in place, as a readout program does.
//   sas_reader_probe len NAME          prints "len <size>"
//   sas_reader_probe fill NAME VALUE   sets every 32-bit count, prints "filled <n>"
//   sas_reader_probe hold NAME         maps, prints "mapped", and on SIGUSR1
//                                      writes its view and prints "view <value>"
//   sas_reader_probe twice NAME        maps twice and releases both, printing
//                                      each release's result
//   sas_reader_probe release NAME      releases an address never mapped
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shmlib.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string command = argv[1];
  const char* name = argv[2];
  if (command == "len") {
    std::printf("len %d\n", sasGetSpecLen(name));
    return 0;
  }
  if (command == "release") {
    int unmapped = 0;
    std::printf("release %d\n", sasReleaseSpecMem(name, &unmapped));
    return 0;
  }
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, nullptr);
  int32_t size = sasGetSpecLen(name);
  auto* counts = static_cast<uint32_t*>(sasGetSpecMem(name));
  if (!counts) {
    std::printf("no counts\n");
    return 1;
  }
  std::size_t n = static_cast<std::size_t>(size) / 4;
  if (command == "fill") {
    uint32_t value = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
    for (std::size_t i = 0; i < n; ++i) counts[i] = value;
    std::printf("filled %zu\n", n);
  } else if (command == "twice") {
    void* second = sasGetSpecMem(name);
    std::printf("release %d\n", sasReleaseSpecMem(name, second));
  } else if (command == "hold") {
    std::printf("mapped\n");
    std::fflush(stdout);
    int sig;
    sigwait(&usr1, &sig);
    counts[n - 1] = 42;
    std::printf("view %u %u\n", counts[0], counts[n - 1]);
  }
  std::printf("release %d\n", sasReleaseSpecMem(name, counts));
  return 0;
}
