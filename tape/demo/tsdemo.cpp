// tsdemo <tape server UDP port> <blocks> [external]: the demo's recording
// client. Claims the tape server, records the file RUN1 on volume DEMO of the
// first free "file" device with blocks sent through the transfer client to
// the data link at the port + 100, and releases what it claimed again, on
// every way out: a failed step must not leave the recorder claimed for the
// next client. With "external" it sends nothing and keeps the file open until
// another sender's blocks have arrived.
#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "torva/xferlib.h"
#include "ts_client.h"

using tape::testing::Capability;
using tape::testing::DeviceState;
using tape::testing::TsClient;

namespace {

const char* const kVolume = "DEMO";
const char* const kFile = "RUN1";
constexpr int kClient = 1;
constexpr int kStream = 1;
// The states a drive rests in between requests.
constexpr int kFree = 0, kAllocated = 1, kMounted = 3, kFileOpen = 5, kStopped = 16;
// The server's states.
constexpr int kHalted = 1, kRunning = 2;
constexpr int kNoAnswer = -1;

// A step of the recording that failed; what says which and why.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Set by SIGINT or SIGTERM: the recording ends at the next step and what is
// held is released; a second signal ends the program at once.
volatile std::sig_atomic_t stopped = 0;
extern "C" void stop(int) { stopped = 1; }

void stopOnSignals() {
  struct sigaction action {};
  action.sa_handler = stop;
  action.sa_flags = SA_RESETHAND;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

void checkNotStopped() {
  if (stopped) throw Failure("stopped by a signal");
}

// What this run holds of the recorder, each released in the reverse order;
// what its drive holds (a volume, a file) the drive's state tells.
struct Held {
  bool claimed = false, allocated = false, associated = false, running = false;
};

std::string statusText(const std::string& what, int status) {
  if (status == kNoAnswer) return what + ": no answer from the tape server";
  return what + " failed (status " + std::to_string(status) + ")";
}

// A request's outcome: when it succeeded, what it took is held from now on
// (holds); a stop asked for meanwhile ends the recording here.
void step(const std::string& what, int status, bool* holds = nullptr) {
  if (status != 0) throw Failure(statusText(what, status));
  if (holds) *holds = true;
  std::printf("  %-34s status 0\n", what.c_str());
  checkNotStopped();
}

// The status of asking the drive's state, with the state in s once the
// drive has finished its request (or after five seconds, when it has not).
int settle(TsClient& c, const Capability& cap, DeviceState& s) {
  for (int polls = 0;; ++polls) {
    int status = c.deviceState(cap, kClient, s);
    if (status != 0 || s.state == kFree || s.state == kAllocated || s.state == kMounted ||
        s.state == kFileOpen || s.state == kStopped || polls == 500)
      return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The request what has left the drive in state; else the drive's own word on it.
void await(TsClient& c, const Capability& cap, const std::string& what, int state) {
  DeviceState s;
  if (int status = settle(c, cap, s); status != 0)
    throw Failure(statusText(what + ": inquire device state", status));
  if (s.state != state)
    throw Failure(what + ": the drive says \"" + s.message + "\" and rests in state " +
                  std::to_string(s.state) + ", not " + std::to_string(state));
  std::printf("  %-34s %s\n", ("drive in state " + std::to_string(state)).c_str(), s.message.c_str());
}

void record(TsClient& c, Capability& cap, Held& held, int port, int blocks, bool external) {
  step("claim", c.claim(cap), &held.claimed);
  std::string device;
  step("allocate a file device", c.allocate(cap, kClient, "file", device), &held.allocated);
  const std::string mount = std::string("mount volume ") + kVolume + " on " + device;
  step(mount, c.mount(cap, kClient, kVolume));
  await(c, cap, mount, kMounted);
  const std::string open = std::string("open file ") + kFile;
  step(open, c.openFile(cap, kClient, kFile, 2, 8));
  await(c, cap, open, kFileOpen);
  step("associate stream 1", c.associate(cap, kStream, {{kClient}}), &held.associated);
  // The stream counts what it handled since the server started.
  tape::testing::StreamState s;
  step("inquire stream state", c.streamState(cap, kStream, s));
  const tape::testing::StreamState before = s;
  step("set state 2 (running)", c.setState(cap, kRunning), &held.running);

  if (!external) {
    const std::string link = "127.0.0.1:" + std::to_string(port + 100);
    step("transferInit", transferInit(link.c_str()));
    std::string text;
    for (int i = 0; i < blocks && !stopped; ++i) {
      text = "event buffer " + std::to_string(i);
      if (int st = transferTxData(text.data(), kStream, static_cast<int>(text.size())); st != 0) {
        transferTxReset();
        throw Failure("sending block " + std::to_string(i) + " to the data link at " + link +
                      " failed (status " + std::to_string(st) + ")");
      }
    }
    transferTxReset();
    checkNotStopped();
    std::printf("  %-34s %d blocks\n", "transferTxData", blocks);
  }
  // Another sender is given a minute, our own blocks five seconds.
  const int polls = external ? 6000 : 500;
  int arrived = 0;
  for (int i = 0; i < polls && arrived < blocks && !stopped; ++i) {
    if (c.streamState(cap, kStream, s) == 0) arrived = s.blocks - before.blocks;
    if (arrived < blocks) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  checkNotStopped();
  std::printf("  %-34s %d blocks, %d bytes\n", "stream 1 handled", arrived, s.bytes - before.bytes);
  if (arrived < blocks)
    throw Failure(std::to_string(arrived) + " of " + std::to_string(blocks) + " blocks arrived");
  step("set state 1 (halted)", c.setState(cap, kHalted));
  held.running = false;
  await(c, cap, "the last block", kFileOpen);
  step("close file", c.closeFile(cap, kClient));
  await(c, cap, "close file", kMounted);
}

// Gives back everything still held, after a failed step too, going on past
// a release that fails; stops only when the server no longer answers. False
// when anything stays held.
bool release(TsClient& c, const Capability& cap, const Held& held) {
  bool answered = true, released = true;
  auto undo = [&](bool holds, const std::string& what, auto request) {
    if (!holds || !answered) return;
    int status = request();
    if (status == 0)
      std::printf("  %-34s status 0\n", what.c_str());
    else
      std::fprintf(stderr, "tsdemo: releasing: %s\n", statusText(what, status).c_str());
    released = released && status == 0;
    answered = status != kNoAnswer;
  };
  undo(held.running, "set state 1 (halted)", [&] { return c.setState(cap, kHalted); });
  undo(held.associated, "disassociate stream 1", [&] { return c.associate(cap, kStream, {}); });
  // The drive is asked once it has ended what it was doing (a mount, a write).
  DeviceState s;
  if (held.allocated && answered) settle(c, cap, s);
  const bool open = held.allocated && (s.state == kFileOpen || s.state == kStopped);
  undo(open, "close file", [&] { return c.closeFile(cap, kClient); });
  if (open && answered) settle(c, cap, s);
  undo(held.allocated && (s.state == kMounted || s.state == kStopped), "dismount",
       [&] { return c.dismount(cap, kClient); });
  undo(held.allocated, "deallocate", [&] { return c.deallocate(cap, kClient); });
  undo(held.claimed, "free", [&] { return c.free(cap); });
  return released;
}

}  // namespace

int main(int argc, char** argv) {
  const bool external = argc == 4 && std::strcmp(argv[3], "external") == 0;
  if (argc != 3 && !external) {
    std::fprintf(stderr, "usage: tsdemo <tape server UDP port> <blocks> [external]\n");
    return 1;
  }
  int port = std::atoi(argv[1]);
  int blocks = std::atoi(argv[2]);
  // Steps and failures in their order, also in one log file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  stopOnSignals();
  std::printf("tsdemo: recording file %s on volume %s\n", kFile, kVolume);
  try {
    TsClient c(port);
    Capability cap{};
    Held held;
    bool recorded = true;
    try {
      record(c, cap, held, port, blocks, external);
    } catch (const Failure& failure) {
      std::fprintf(stderr, "tsdemo: file %s on volume %s not recorded: %s\n", kFile, kVolume,
                   failure.what());
      recorded = false;
    }
    bool released = release(c, cap, held);
    return recorded && released ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tsdemo: %s\n", e.what());
    return 1;
  }
}
