// The cost of a guarded NetVar assign (claim, assign, post) beside an
// uncontended pthread mutex, and of an event ping-pong between two processes
// beside a pipe ping-pong.
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench.h"
#include "shmlib.h"
#include "torva/sync.h"

namespace {

using torva::bench::report;
using torva::bench::seconds;

// Both events exist before the fork, so parent and child use the same pair. The parent sets ping
// and waits for pong while the child does the reverse; at most one signal is under way in each
// direction.
double eventPingPong(std::int64_t rounds) {
  std::error_code ec;
  bool existed = false;
  auto ping = torva::Event::create("bench-ping", false, false, existed, ec);
  auto pong = torva::Event::create("bench-pong", false, false, existed, ec);
  if (!ping || !pong) {
    std::fprintf(stderr, "bench_netvar: events: %s\n", ec.message().c_str());
    std::exit(1);
  }
  pid_t child = fork();
  if (child == 0) {
    for (std::int64_t i = 0; i < rounds; ++i) {
      ping.wait();
      pong.set();
    }
    // _exit bypasses the exit handlers and stdio buffers copied from the parent, which belong to
    // the parent's own ending.
    _exit(0);
  }
  double s = seconds(
      [&](std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i) {
          ping.set();
          pong.wait();
        }
      },
      rounds);
  // Reaping comes after the clock has stopped, so the child's exit is not part of the rate.
  waitpid(child, nullptr, 0);
  // One round is two hand-overs, there and back: 100000 rounds in 0.5 s give 200000 round trips
  // per second, not 400000.
  return rounds / s;
}

double pipePingPong(std::int64_t rounds) {
  // The first pipe carries the byte from parent to child, the second brings it back. Each read
  // blocks until the other side has written, which gives the same strict alternation as the
  // events.
  int there[2], back[2];
  if (pipe(there) != 0 || pipe(back) != 0) {
    std::perror("bench_netvar: pipe");
    std::exit(1);
  }
  pid_t child = fork();
  if (child == 0) {
    char c;
    for (std::int64_t i = 0; i < rounds; ++i) {
      if (read(there[0], &c, 1) != 1 || write(back[1], &c, 1) != 1) _exit(1);
    }
    _exit(0);
  }
  double s = seconds(
      [&](std::int64_t n) {
        char c = 'x';
        for (std::int64_t i = 0; i < n; ++i) {
          if (write(there[1], &c, 1) != 1 || read(back[0], &c, 1) != 1) return;
        }
      },
      rounds);
  waitpid(child, nullptr, 0);
  return rounds / s;
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = torva::bench::smoke(argc, argv);
  std::int64_t assigns = smoke ? 2000 : 2000000;
  std::int64_t rounds = smoke ? 200 : 100000;

  // Comes before getNetVarMem because NetVars need a serving broker. As a local of main it is
  // destroyed on return, after the NetVar has been freed.
  torva::bench::Broker broker;

  void* block = getNetVarMem("bench");
  if (!block) {
    std::fprintf(stderr, "bench_netvar: the NetVar \"bench\" cannot be mapped\n");
    return 1;
  }
  double netvar = assigns / seconds(
                                [&](std::int64_t n) {
                                  for (std::int64_t i = 0; i < n; ++i)
                                    assignNetIntMem(block, 0, 1, static_cast<int32_t>(i));
                                },
                                assigns);
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  // volatile makes the compiler perform each store, so the locked section does not become empty or
  // shrink to the last value.
  volatile int32_t slot = 0;
  double plain = assigns / seconds(
                               [&](std::int64_t n) {
                                 for (std::int64_t i = 0; i < n; ++i) {
                                   pthread_mutex_lock(&mutex);
                                   slot = static_cast<int32_t>(i);
                                   pthread_mutex_unlock(&mutex);
                                 }
                               },
                               assigns);
  report("NetVar claim/assign/post", netvar, "pthread mutex", plain, "ops/s");
  // C++ leaves open which of the two ping-pongs runs first, as both are arguments of one call.
  // They cannot overlap, since each reaps its child before returning.
  report("event set/wait ping-pong (2 processes)", eventPingPong(rounds), "pipe ping-pong",
         pipePingPong(rounds), "round trips/s");
  freeNetVarMem("bench", block);
  return 0;
}
