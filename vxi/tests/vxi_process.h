// Runs a piece of test code in a child process that loads the vxi library the
// way ParamServer does (NetVars already set, the crate file named, the
// hardware resource given), and brings back what it printed, logged and put
// on the bus.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "torva/testing.h"
#include "torva/visa_simulator.h"
#include "vxi.h"

// The library's exports, bound by name after loading.
struct Vxi {
  decltype(&vxiRead) read;
  decltype(&vxiReadNI) readNI;
  decltype(&vxiWrite) write;
  decltype(&vxiWriteNI) writeNI;
  decltype(&vxiReadBlock) readBlock;
  decltype(&vxiWriteBlock) writeBlock;
  decltype(&vxiShortRead) shortRead;
  decltype(&vxiShortWrite) shortWrite;
  decltype(&vxiCheckModule) checkModule;
  decltype(&vxiAddress) address;
  decltype(&::rmAddress) rmAddr;
  decltype(&::rmShortAddress) rmShortAddr;
  decltype(&::resourceManager) scan;
  decltype(&TestModeInit) testModeInit;
  decltype(&TestSlotInit) testSlotInit;
  int* continueRegardless;
  int* noVxiMode;
  int* testMode;
  int* testSlot;
};

// The child's side: numbers to hand back, and a pause for the parent to act.
class Child {
 public:
  virtual void report(long long value) = 0;
  // Waits until the parent's atPause has run.
  virtual void pause() = 0;
  // Marks the start of the next step in standard output.
  void step() { std::printf("--\n"); }

 protected:
  ~Child() = default;
};

struct Scenario {
  Scenario(std::string crateText = {}, std::map<std::string, int> vars = {})
      : crate(std::move(crateText)), netVars(std::move(vars)) {}
  std::string crate;                   // crate file text; empty: TORVA_CRATE unset
  std::map<std::string, int> netVars;  // set before the library loads
  std::optional<std::string> hardwareResource;
};

struct ChildRun {
  int exitCode = -1;
  std::string out;   // standard output, the load-time scan included
  std::string log;   // the message logger's lines
  std::vector<torva::visa::BusAccess> bus;  // accesses after the load-time scan
  std::vector<long long> reported;
  // Standard output after the load, split at each Child::step().
  std::vector<std::string> steps() const;
};

class VxiProcess : public ::testing::Test {
 protected:
  ChildRun run(const Scenario& scenario, const std::function<void(const Vxi&, Child&)>& body,
               const std::function<void()>& atPause = {});

  torva::testing::ScopedNamespace ns;
  std::optional<torva::testing::Broker> broker{std::in_place};
  torva::testing::TempDir dir;
};
