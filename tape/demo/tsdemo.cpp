// tsdemo <tape server UDP port> <blocks> [external]: the demo's recording
// client. Claims the tape server, records one file on the first "file" device
// with blocks sent through the transfer client to the data link at the port +
// 100, and releases everything again. With "external" it sends nothing and
// keeps the file open until another sender's blocks have arrived.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "torva/xferlib.h"
#include "ts_client.h"

using tape::testing::Capability;
using tape::testing::DeviceState;
using tape::testing::TsClient;

namespace {

[[noreturn]] void fail(const std::string& what, int status) {
  std::fprintf(stderr, "tsdemo: %s failed (status %d)\n", what.c_str(), status);
  std::exit(1);
}

void step(const std::string& what, int status) {
  if (status != 0) fail(what, status);
  std::printf("  %-34s status 0\n", what.c_str());
}

// Waits until the drive rests in state.
void await(TsClient& c, const Capability& cap, int state) {
  DeviceState s;
  if (!c.awaitState(cap, 1, state, s, std::chrono::seconds(5)))
    fail("waiting for state " + std::to_string(state) + " (" + s.message + ")", s.state);
  std::printf("  %-34s %s\n", ("drive in state " + std::to_string(state)).c_str(), s.message.c_str());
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
  TsClient c(port);
  Capability cap{};
  std::string device;
  step("claim", c.claim(cap));
  step("allocate a file device", c.allocate(cap, 1, "file", device));
  step("mount volume DEMO on " + device, c.mount(cap, 1, "DEMO"));
  await(c, cap, 3);
  step("open file RUN1", c.openFile(cap, 1, "RUN1", 2, 8));
  await(c, cap, 5);
  step("associate stream 1", c.associate(cap, 1, {{1}}));
  step("set state 2 (running)", c.setState(cap, 2));

  if (!external) {
    step("transferInit", transferInit(("127.0.0.1:" + std::to_string(port + 100)).c_str()));
    std::string text;
    for (int i = 0; i < blocks; ++i) {
      text = "event buffer " + std::to_string(i);
      if (int st = transferTxData(text.data(), 1, static_cast<int>(text.size())); st != 0)
        fail("transferTxData", st);
    }
    std::printf("  %-34s %d blocks\n", "transferTxData", blocks);
    transferTxReset();
  }
  // Another sender is given a minute, our own blocks five seconds.
  const int polls = external ? 6000 : 500;
  tape::testing::StreamState s;
  for (int i = 0; i < polls && (c.streamState(cap, 1, s) != 0 || s.blocks < blocks); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::printf("  %-34s %d blocks, %d bytes\n", "stream 1 handled", s.blocks, s.bytes);

  step("set state 1 (halted)", c.setState(cap, 1));
  await(c, cap, 5);  // the last block is written
  step("close file", c.closeFile(cap, 1));
  await(c, cap, 3);
  step("dismount", c.dismount(cap, 1));
  step("deallocate", c.deallocate(cap, 1));
  step("free", c.free(cap));
  // The recording is released either way; a short one still fails the run.
  if (s.blocks < blocks) {
    std::fprintf(stderr, "tsdemo: %d of %d blocks arrived\n", s.blocks, blocks);
    return 1;
  }
  return 0;
}
