// tsdemo <tape server UDP port> <blocks> [external]: the demo's recording
// client. Claims the tape server, records the file RUN1 on volume DEMO of the
// first free "file" device with blocks sent through the transfer client to
// the data link at the port + 100, and releases what it claimed again, on
// every way out: a failed step or a stop signal must not leave the recorder
// claimed for the next client; where the tape server still keeps the claim,
// it says so and why. With "external" it sends nothing and keeps the file
// open until another sender's blocks have arrived.
#include <chrono>
#include <cstdint>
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
#include "ts_protocol.h"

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
// The tape server's answers that it does not know the run's claim, or its
// client id (then it holds no drive of the run).
constexpr int kUnknownCapability = TS_BAD_CAPABILITY, kUnknownClient = TS_BAD_VALUE;
// Its answer to a free while it runs, of a claim that holds a drive.
constexpr int kNotHalted = TS_NOT_HALTED;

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
  bool driveLost = false;  // the tape server no longer knows the run's drive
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

// A tape server restarted since the run began knows nothing of it but its
// claim (the claims outlive a restart): the drive, the stream's association
// and the running state went with the server that had them, and undoing
// them now would undo what another client set up since. The run holds none
// of them any more (nor its claim, when the server does not know that
// either, status); gives the reason to tell.
std::string forget(Held& held, int status) {
  held.allocated = held.associated = held.running = false;
  held.driveLost = true;
  if (status != kUnknownCapability)
    return "the tape server no longer knows the drive of this run (was it restarted?)";
  held.claimed = false;
  return "the tape server no longer knows the claim of this run";
}

bool forgotten(int status) { return status == kUnknownCapability || status == kUnknownClient; }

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
void await(TsClient& c, const Capability& cap, Held& held, const std::string& what, int state) {
  DeviceState s;
  int status = settle(c, cap, s, true);
  checkNotStopped();
  if (forgotten(status)) throw Failure(forget(held, status));
  if (status != 0) throw Failure(statusText(c, what + ": inquire device state", status));
  if (s.state != state)
    throw Failure(what + ": the drive says \"" + s.message + "\" and rests in state " +
                  std::to_string(s.state) + ", not " + std::to_string(state));
  std::printf("  %-34s %s\n", ("drive in state " + std::to_string(state)).c_str(), s.message.c_str());
}

// The blocks the stream handled since before, once blocks of them have come
// or the time is up. Each look at the stream is followed by one at the drive:
// a tape server restarted meanwhile (whose stream counts start from 0 again)
// no longer knows it. While the server does not answer (it may be starting
// again) the run waits on; at the end that is the failure.
std::uint32_t awaitBlocks(TsClient& c, const Capability& cap, Held& held, const StreamState& before,
                          int blocks, std::chrono::seconds patience, StreamState& now) {
  const auto end = std::chrono::steady_clock::now() + patience;
  std::uint32_t arrived = 0;
  for (;;) {
    StreamState s;
    DeviceState drive;
    int status = c.streamState(cap, kStream, s);
    if (status == 0) status = c.deviceState(cap, kClient, drive);
    if (forgotten(status)) throw Failure(forget(held, status));
    if (status == 0) {
      now = s;
      // The counts wrap; the drive's answer tells that they are the same server's.
      arrived = static_cast<std::uint32_t>(s.blocks) - static_cast<std::uint32_t>(before.blocks);
      if (arrived >= static_cast<std::uint32_t>(blocks)) return arrived;
    } else if (status != kNoAnswer) {
      throw Failure(statusText(c, "inquire stream state", status));
    }
    checkNotStopped();
    if (std::chrono::steady_clock::now() >= end) {
      if (status == kNoAnswer) throw Failure(statusText(c, "inquire stream state", status));
      return arrived;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void record(TsClient& c, Capability& cap, Held& held, int port, int blocks, bool external) {
  step(c, "claim", c.claim(cap), &held.claimed);
  std::string device;
  step(c, "allocate a file device", c.allocate(cap, kClient, "file", device), &held.allocated);
  const std::string mount = std::string("mount volume ") + kVolume + " on " + device;
  step(c, mount, c.mount(cap, kClient, kVolume));
  await(c, cap, held, mount, kMounted);
  const std::string open = std::string("open file ") + kFile;
  step(c, open, c.openFile(cap, kClient, kFile, 2, 8));
  await(c, cap, held, open, kFileOpen);
  held.fileMade = true;
  step(c, "associate stream 1", c.associate(cap, kStream, {{kClient}}), &held.associated);
  // The stream counts what it handled since the server started.
  StreamState before;
  step(c, "inquire stream state", c.streamState(cap, kStream, before));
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
  StreamState now = before;
  const std::uint32_t arrived =
      awaitBlocks(c, cap, held, before, blocks, std::chrono::seconds(external ? 60 : 5), now);
  std::printf("  %-34s %u blocks, %u bytes\n", "stream 1 handled", arrived,
              static_cast<std::uint32_t>(now.bytes) - static_cast<std::uint32_t>(before.bytes));
  if (arrived < static_cast<std::uint32_t>(blocks))
    throw Failure(std::to_string(arrived) + " of " + std::to_string(blocks) + " blocks arrived");
  step(c, "set state 1 (halted)", c.setState(cap, kHalted));
  held.running = false;
  await(c, cap, held, "the last block", kFileOpen);
  step(c, "close file", c.closeFile(cap, kClient));
  await(c, cap, held, "close file", kMounted);
}

// What the release found of the file: still open when it began (with the
// blocks the drive had written to it), and whether it is closed now; or why
// nothing can be told of it (unknown).
struct FileFound {
  std::string unknown;
  bool open = false, closed = false;
  int blocks = 0;
};

// A claim the tape server keeps, with why: it stays in its table (across
// restarts too) until it is freed, and 32 such fill the table.
void tellClaimStays(const Capability& cap, const std::string& why) {
  // As the tape server logs it: its two words in the host's order.
  std::uint32_t words[2];
  std::memcpy(words, cap.data(), sizeof words);
  std::fprintf(stderr, "tsdemo: the claim (capability %08x%08x) stays in the tape server's table: %s\n", words[0],
               words[1], why.c_str());
}

// Gives back everything still held, after a failed step too, going on past
// a release that fails; stops only when the server no longer answers. False
// when anything stays held.
bool release(TsClient& c, const Capability& cap, Held& held, FileFound& file) {
  bool answered = true, released = true;
  auto note = [&](const std::string& what, int status) {
    if (status == 0)
      std::printf("  %-34s status 0\n", what.c_str());
    else
      std::fprintf(stderr, "tsdemo: releasing: %s\n", statusText(c, what, status).c_str());
    released = released && status == 0;
    answered = status != kNoAnswer;
    return status;
  };
  auto undo = [&](bool holds, const std::string& what, auto request) {
    if (holds && answered) note(what, request());
  };
  // A server restarted since the last step knows nothing of the run's drive.
  DeviceState s;
  if (held.allocated) {
    int status = c.deviceState(cap, kClient, s);
    if (forgotten(status))
      forget(held, status);
    else if (status == kNoAnswer)
      note("inquire device state", status);
  }
  undo(held.running, "set state 1 (halted)", [&] { return c.setState(cap, kHalted); });
  undo(held.associated, "disassociate stream 1", [&] { return c.associate(cap, kStream, {}); });
  // The drive is asked once it has ended what it was doing (a mount, a write).
  if (held.allocated && answered) {
    if (int status = settle(c, cap, s); status != 0) note("inquire device state", status);
  }
  if (held.driveLost)
    file.unknown = "the tape server no longer knows the drive it was open on (was it restarted?)";
  else if (held.allocated && !answered)
    file.unknown = "the tape server did not answer";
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
  if (!held.claimed) return released;
  if (!answered) {
    tellClaimStays(cap, "the tape server did not answer");
    return false;
  }
  const int freed = note("free", c.free(cap));
  if (freed == kNoAnswer)
    tellClaimStays(cap, "the tape server did not answer the free");
  else if (freed != 0 && freed != kUnknownCapability)
    tellClaimStays(cap, statusText(c, "free", freed) +
                            (freed == kNotHalted ? ": the server runs, and the claim still holds a drive" : ""));
  return released;
}

// What a run that did not record RUN1 whole left on the volume.
void tellWhatIsOnDisc(const FileFound& file, int blocks) {
  if (!file.unknown.empty()) {
    std::fprintf(stderr, "tsdemo: file %s on volume %s may still be open: %s\n", kFile, kVolume,
                 file.unknown.c_str());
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
