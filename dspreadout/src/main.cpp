// dspreadout: runs M62 DSP board 0, fills the trace spectra and sends event
// buffers to the tape server. Outside tools drive it by writing an action
// number into "CM62_Action" and setting the event "cM62SigUsr1".
#include <cstdio>
#include <cstring>

#include "readout.h"
#include "stop_signals.h"
#include "torva/msglink.h"
#include "torva/names.h"
#include "torva/process.h"
#include "torva/sync.h"
#include "torva/xferlib.h"

namespace {

using namespace torva::dsp;

class TapeServerLink : public TransferLink {
 public:
  int init(const char* server) override { return transferInit(server); }
  int reset() override { return transferTxReset(); }
  int send(const void* buffer, int stream, int bytes) override { return transferTxData(buffer, stream, bytes); }
};

constexpr int kLogSource = 9, kLogInformation = 3;
constexpr const char* kActionEvent = "cM62SigUsr1";
// Two copies would share the board and split the operator's actions.
constexpr const char* kInstanceGuard = "dspreadout";

// Wakes the action loop. By name: the loop's own handle may be gone by the
// time a late signal comes.
void wakeActionLoop() {
  std::error_code ec;
  if (torva::Event event = torva::Event::open(kActionEvent, ec)) event.set();
}

}  // namespace

int main() {
  StopSignals stopSignals(wakeActionLoop);
  // Watchers read the output as it comes, also when it goes to a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("\n");
  std::printf("%s Readout Program Release %s\n", kProgramName, kRelease);

  bool alreadyRunning = false;
  std::error_code guardError;
  torva::InstanceGuard guard = torva::InstanceGuard::acquire(kInstanceGuard, alreadyRunning, guardError);
  if (alreadyRunning) {
    std::printf("Another dspreadout runs in namespace %s - exiting.\n", torva::objectNamespace().c_str());
    return 1;
  }
  if (!guard.valid()) {
    std::printf("Cannot take the guard %s: %s - exiting.\n", kInstanceGuard, guardError.message().c_str());
    return 1;
  }

  ReadoutVars vars;
  std::string failedName;
  if (!mapReadoutVars(vars, failedName)) {
    std::printf("Unable to map NetVar %s - exiting.\n", failedName.c_str());
    return 1;
  }
  TapeServerLink link;
  Readout readout(vars, link);
  readout.start();

  bool existed = false;
  std::error_code ec;
  torva::Event signal = torva::Event::create(kActionEvent, false, false, existed, ec);
  if (!signal) {
    std::printf("CreateEvent failed %d - This must be fixed - exiting.\n", ec.value());
    return 1;
  }
  readout.startTapeLink();

  char ready[64];
  std::snprintf(ready, sizeof ready, "%s now all ready to start", kProgramName);
  std::printf("%s\n", ready);
  msgDefineMessage(0, kLogSource, kLogInformation, 0, ready);

  while (!stopSignals.received()) {
    if (load(vars.trace)) std::printf("waiting for signal\n");
    if (signal.wait() != torva::WaitResult::signaled) {
      std::printf("Waiting for cM62SigUsr1 failed - exiting.\n");
      return 1;
    }
    if (stopSignals.received()) break;
    if (load(vars.trace)) std::printf("received signal\n");
    if (!readout.perform(load(vars.action))) return 0;
  }
  std::printf("%s Readout ending on %s\n", kProgramName, strsignal(stopSignals.received()));
  readout.end();
  return 0;
}
