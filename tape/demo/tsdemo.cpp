// tsdemo <tape server UDP port> <blocks> [external]: the demo's recording
// client. Claims the tape server, records the file RUN1 on volume DEMO of the
// first free "file" device with blocks sent through the transfer client to
// the data link at the port + 100, and releases what it claimed again, on
// every way out: a failed step or a stop signal must not leave the recorder
// claimed for the next client. With "external" it sends nothing and keeps
// the file open until another sender's blocks have arrived.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "torva/client_stop.h"
#include "torva/number_argument.h"
#include "torva/xferlib.h"
#include "ts_client.h"

using tape::client::Capability;
using tape::client::DeviceState;
using tape::client::StreamState;
using tape::client::TsClient;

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

// SIGINT or SIGTERM ends the recording at the next step, and what is held is
// released; a second signal ends the program at once.
bool stopped() { return torva::rpc::stopRequested(); }

void checkNotStopped() {
  if (stopped()) throw Failure("stopped by a signal");
}

// What this run holds of the recorder, each released in the reverse order;
// what its drive holds (a volume, a file) the drive's state tells.
struct Held {
  bool claimed = false, allocated = false, associated = false, running = false;
  bool fileMade = false;  // RUN1, made new by the open, is on the volume
};

std::string statusText(const TsClient& c, const std::string& what, int status) {
  if (status == kNoAnswer) return what + ": no answer from the tape server (" + c.lastError() + ")";
  return what + " failed (status " + std::to_string(status) + ")";
}

// A request's outcome: when it succeeded, what it took is held from now on
// (holds); a stop asked for meanwhile ends the recording here.
void step(const TsClient& c, const std::string& what, int status, bool* holds = nullptr) {
  if (status == 0) {
    if (holds) *holds = true;
    std::printf("  %-34s status 0\n", what.c_str());
  }
  checkNotStopped();
  if (status != 0) throw Failure(statusText(c, what, status));
}

// The status of asking the drive's state, with the state in s once the
// drive has finished its request (or after five seconds, when it has not;
// sooner after a stop when untilStopped).
int settle(TsClient& c, const Capability& cap, DeviceState& s, bool untilStopped = false) {
  for (int polls = 0;; ++polls) {
    int status = c.deviceState(cap, kClient, s);
    if (status != 0 || s.state == kFree || s.state == kAllocated || s.state == kMounted ||
        s.state == kFileOpen || s.state == kStopped || polls == 500 || (untilStopped && stopped()))
      return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The request what has left the drive in state; else the drive's own word on it.
void await(TsClient& c, const Capability& cap, const std::string& what, int state) {
  DeviceState s;
  int status = settle(c, cap, s, true);
  checkNotStopped();
  if (status != 0) throw Failure(statusText(c, what + ": inquire device state", status));
  if (s.state != state)
    throw Failure(what + ": the drive says \"" + s.message + "\" and rests in state " +
                  std::to_string(s.state) + ", not " + std::to_string(state));
  std::printf("  %-34s %s\n", ("drive in state " + std::to_string(state)).c_str(), s.message.c_str());
}

void record(TsClient& c, Capability& cap, Held& held, int port, int blocks, bool external) {
  step(c, "claim", c.claim(cap), &held.claimed);
  std::string device;
  step(c, "allocate a file device", c.allocate(cap, kClient, "file", device), &held.allocated);
  const std::string mount = std::string("mount volume ") + kVolume + " on " + device;
  step(c, mount, c.mount(cap, kClient, kVolume));
  await(c, cap, mount, kMounted);
  const std::string open = std::string("open file ") + kFile;
  step(c, open, c.openFile(cap, kClient, kFile, 2, 8));
  await(c, cap, open, kFileOpen);
  held.fileMade = true;
  step(c, "associate stream 1", c.associate(cap, kStream, {{kClient}}), &held.associated);
  // The stream counts what it handled since the server started.
  StreamState s;
  step(c, "inquire stream state", c.streamState(cap, kStream, s));
  const StreamState before = s;
  step(c, "set state 2 (running)", c.setState(cap, kRunning), &held.running);

  if (!external) {
    const std::string link = "127.0.0.1:" + std::to_string(port + 100);
    step(c, "transferInit", transferInit(link.c_str()));
    std::string text;
    for (int i = 0; i < blocks && !stopped(); ++i) {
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
  for (int i = 0; i < polls && arrived < blocks && !stopped(); ++i) {
    if (c.streamState(cap, kStream, s) == 0) arrived = s.blocks - before.blocks;
    if (arrived < blocks) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  checkNotStopped();
  std::printf("  %-34s %d blocks, %d bytes\n", "stream 1 handled", arrived, s.bytes - before.bytes);
  if (arrived < blocks)
    throw Failure(std::to_string(arrived) + " of " + std::to_string(blocks) + " blocks arrived");
  step(c, "set state 1 (halted)", c.setState(cap, kHalted));
  held.running = false;
  await(c, cap, "the last block", kFileOpen);
  step(c, "close file", c.closeFile(cap, kClient));
  await(c, cap, "close file", kMounted);
}

// What the release found of the file: still open when it began (with the
// blocks the drive had written to it), and whether it is closed now; or
// nothing, when the server stopped answering before the drive was asked.
struct FileFound {
  bool unknown = false, open = false, closed = false;
  int blocks = 0;
};

// Gives back everything still held, after a failed step too, going on past
// a release that fails; stops only when the server no longer answers. False
// when anything stays held.
bool release(TsClient& c, const Capability& cap, const Held& held, FileFound& file) {
  bool answered = true, released = true;
  auto note = [&](const std::string& what, int status) {
    if (status == 0)
      std::printf("  %-34s status 0\n", what.c_str());
    else
      std::fprintf(stderr, "tsdemo: releasing: %s\n", statusText(c, what, status).c_str());
    released = released && status == 0;
    answered = status != kNoAnswer;
  };
  auto undo = [&](bool holds, const std::string& what, auto request) {
    if (holds && answered) note(what, request());
  };
  undo(held.running, "set state 1 (halted)", [&] { return c.setState(cap, kHalted); });
  undo(held.associated, "disassociate stream 1", [&] { return c.associate(cap, kStream, {}); });
  // The drive is asked once it has ended what it was doing (a mount, a write).
  DeviceState s;
  if (held.allocated && answered) {
    if (int status = settle(c, cap, s); status != 0) note("inquire device state", status);
  }
  file.unknown = held.allocated && !answered;
  file.open = held.allocated && (s.state == kFileOpen || s.state == kStopped);
  file.blocks = s.blocks;
  undo(file.open, "close file", [&] { return c.closeFile(cap, kClient); });
  if (file.open && answered) {
    if (int status = settle(c, cap, s); status != 0) note("inquire device state", status);
    file.closed = answered && s.state == kMounted;
  }
  undo(held.allocated && (s.state == kMounted || s.state == kStopped), "dismount",
       [&] { return c.dismount(cap, kClient); });
  undo(held.allocated, "deallocate", [&] { return c.deallocate(cap, kClient); });
  undo(held.claimed, "free", [&] { return c.free(cap); });
  return released;
}

// What a run that did not record RUN1 whole left on the volume.
void tellWhatIsOnDisc(const FileFound& file, int blocks) {
  if (file.unknown) {
    std::fprintf(stderr, "tsdemo: file %s on volume %s may still be open: the tape server did not answer\n", kFile,
                 kVolume);
    return;
  }
  if (file.open && !file.closed) {
    std::fprintf(stderr, "tsdemo: file %s on volume %s holds %d of %d blocks and was not closed\n", kFile,
                 kVolume, file.blocks, blocks);
    return;
  }
  const std::string count =
      file.open ? " with " + std::to_string(file.blocks) + " of " + std::to_string(blocks) + " blocks" : "";
  std::fprintf(stderr,
               "tsdemo: file %s stays on volume %s, closed%s: the next run fails on \"File exists\" until it is "
               "removed from the recorder's file_path_base (%s/%s, or its parts %s_0, %s_1, ...)\n",
               kFile, kVolume, count.c_str(), kVolume, kFile, kFile, kFile);
}

}  // namespace

int main(int argc, char** argv) {
  const bool external = argc == 4 && std::strcmp(argv[3], "external") == 0;
  const int port = argc >= 3 ? torva::portArgument(argv[1]) : 0;
  const int blocks = argc >= 3 ? static_cast<int>(torva::numberArgument(argv[2], 0, 1000000).value_or(-1)) : -1;
  if ((argc != 3 && !external) || port == 0 || blocks < 0) {
    std::fprintf(stderr, "usage: tsdemo <tape server UDP port> <blocks> [external]\n");
    return 1;
  }
  // Steps and failures in their order, also in one log file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  torva::rpc::stopOnSignals();
  std::printf("tsdemo: recording file %s on volume %s\n", kFile, kVolume);
  try {
    TsClient c(port);
    Capability cap{};
    Held held;
    bool recorded = true;
    try {
      record(c, cap, held, port, blocks, external);
    } catch (const std::exception& failure) {
      if (held.fileMade)
        std::fprintf(stderr, "tsdemo: recording of file %s on volume %s cut short: %s\n", kFile, kVolume,
                      failure.what());
      else
        std::fprintf(stderr, "tsdemo: file %s on volume %s not recorded: %s\n", kFile, kVolume, failure.what());
      recorded = false;
    }
    FileFound file;
    bool released = release(c, cap, held, file);
    if (!recorded && (held.fileMade || file.open)) tellWhatIsOnDisc(file, blocks);
    return recorded && released ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tsdemo: %s\n", e.what());
    return 1;
  }
}
