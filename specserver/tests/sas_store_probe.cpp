// A spectrum store in a process of its own, for tests of what it leaves
// behind: creates COUNT spectra PREFIX0.. with counts, prints "ready" and
// ends normally on SIGTERM.
//   sas_store_probe PREFIX COUNT
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sas_directory.h"
#include "sas_error.h"
#include "sas_operations.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, nullptr);
  if (sasInitSpecDirectory() != 0) return 1;
  std::string prefix = argv[1];
  int count = std::atoi(argv[2]);
  sasAxisValues base = {}, range = {1000};
  for (int i = 0; i < count; ++i) {
    std::string name = prefix + std::to_string(i);
    if (sasCreateSpectrum(name, 1, base, range, 0, 4, SAS_UNSET, SAS_UNSET) != 0) {
      std::printf("create %s: %s\n", name.c_str(), sasErrorText().c_str());
      return 1;
    }
  }
  std::printf("ready\n");
  std::fflush(stdout);
  int sig;
  sigwait(&term, &sig);
  return 0;
}
