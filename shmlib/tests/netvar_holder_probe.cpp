// Plays a process that dies while it holds a NetVar: maps the NetVar (the
// broker makes it the first time), takes its lock as every assign and read
// does, prints "holding", and keeps the lock until it is killed.
//   netvar_holder_probe NAME
#include <unistd.h>

#include <cstdio>
#include <string>

#include "shmlib.h"
#include "torva/sync.h"

int main(int argc, char** argv) {
  if (argc != 2 || !getNetVarMem(argv[1])) return 2;
  std::error_code ec;
  torva::Semaphore lock = torva::Semaphore::open(std::string("NetVarSem_") + argv[1], ec);
  if (!lock || lock.wait() != torva::WaitResult::signaled) return 1;
  std::printf("holding\n");
  std::fflush(stdout);
  for (;;) pause();
}
