#include "readout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "shmlib.h"
#include "torva/shared_memory.h"

namespace torva::dsp {

namespace {

constexpr int kUninitialised = -1, kStopped = 0, kGoing = 1;

// The text in a mapped NetVar slot, never read past the slot.
std::string slotText(const char* slot) { return std::string(slot, strnlen(slot, NETVAR_TEXT_SLOT_SIZE - 1)); }

std::string traceSpectrumName(std::size_t entry) { return "cM62.adc" + std::to_string(entry + 1); }

void releaseTable(const TraceTable& table) {
  for (std::size_t entry = 0; entry < table.size(); ++entry)
    if (table[entry].counts) sasReleaseSpecMem(traceSpectrumName(entry).c_str(), table[entry].counts);
}

}  // namespace

Readout::~Readout() { releaseTable(processor_.takeSpectra()); }

void Readout::start() {
  std::snprintf(vars_.id, NETVAR_TEXT_SLOT_SIZE, "%s %s %s ", "WIN32", kProgramName, kRelease);
  store(vars_.action, 0);
  store(vars_.trace, 0);
  store(vars_.state, kUninitialised);
}

void Readout::startTapeLink() {
  std::string server = slotText(vars_.tsServer);
  if (server.empty()) {
    std::printf("%s Data Acquisition without tape server\n", kProgramName);
    store(vars_.txEnable, 0);
    return;
  }
  std::printf("%s Data Acquisition using tape server %s\n", kProgramName, server.c_str());
  std::printf("%s Initialising communication with tape server\n", kProgramName);
  initLink(server);
  std::printf("%s Resetting communication with tape server\n", kProgramName);
  link_.reset();
  readSwapOption();
}

bool Readout::perform(int action) {
  if (tracing()) std::printf("received event cM62SigUsr1 - action %d\n", action);
  switch (action) {
    case 0:
    case 16: break;
    case 1: stop(); break;
    case 2: go(); break;
    case 3: initialise(); break;
    case 4:
      board_.command(kSetupCommand);
      std::printf("CM62 now setup\n");
      break;
    case 5: setupSpectra(); break;
    case 6: readParameters(); break;
    case 7: writeParameters(); break;
    case 8: releaseSpectra(); break;
    case 9: readState(); break;
    case 17: link_.reset(); break;
    case 18: connectTapeServer(); break;
    case kExitAction:
      // No packet callback may run while the process winds down.
      board_.stopInterrupts();
      break;
    default: std::printf("Undefined action requested (%d)\n", action);
  }
  store(vars_.action, 0);
  return action != kExitAction;
}

void Readout::end() {
  if (load(vars_.state) == kGoing) stop();
  board_.stopInterrupts();
}

void Readout::stop() {
  if (board_.opened()) board_.command(kStopCommand);
  // Left where they are, the run's last event and its partly filled buffer
  // would wait for an event that the next go discards.
  processor_.finishRun();
  store(vars_.state, kStopped);
  std::printf("CM62 now stopped\n");
}

void Readout::go() {
  // Without an open board nothing would go: a running state would only
  // tell the operator a run is under way that is not.
  if (!board_.opened()) {
    std::printf("CM62 cannot go: no board is open (initialise it first, action 3)\n");
    return;
  }
  processor_.startRun();
  board_.command(kGoCommand);
  store(vars_.state, kGoing);
  std::printf("CM62 now going\n");
}

void Readout::initialise() {
  std::string file = slotText(vars_.programFile);
  store(vars_.state, kUninitialised);
  bool opened = board_.open(file);
  clearPacketCounters(vars_);
  if (opened)
    store(vars_.state, kStopped);
  else
    std::printf("CM62 initialise failed\n");
}

void Readout::setupSpectra() {
  // Mappings of an earlier set-up are released first, not leaked.
  releaseTable(processor_.takeSpectra());
  TraceTable table{};
  int found = 0;
  for (std::size_t entry = 0; entry < table.size(); ++entry) {
    std::string name = traceSpectrumName(entry);
    void* counts = sasGetSpecMem(name.c_str());
    if (!counts) continue;
    // The directory is read apart from the mapping, and the spectrum server
    // may redefine the spectrum in between: never go past what is mapped.
    std::int32_t recorded = sasGetSpecLen(name.c_str());
    std::size_t bytes = recorded > 0 ? std::min(static_cast<std::size_t>(recorded), torva::viewSize(counts)) : 0;
    if (bytes < 4) {
      sasReleaseSpecMem(name.c_str(), counts);
      continue;
    }
    std::memset(counts, 0, bytes);
    table[entry] = TraceSpectrum{static_cast<std::int32_t*>(counts), static_cast<int>(bytes / 4)};
    ++found;
  }
  processor_.installSpectra(table);
  std::printf("%s %d spectra setup and zeroed\n", kProgramName, found);
}

void Readout::releaseSpectra() {
  releaseTable(processor_.takeSpectra());
  std::printf("%s All spectra now released\n", kProgramName);
}

void Readout::readParameters() { readAnswer(kReadParametersCommand, vars_.parameters); }

void Readout::writeParameters() {
  board_.command(kWriteParametersCommand);
  for (std::int32_t* slot : vars_.parameters) board_.writeWord(static_cast<std::uint32_t>(load(slot)));
}

void Readout::readState() { readAnswer(kReadStateCommand, vars_.stateWords); }

// The DSP answers a command with one mailbox word per NetVar slot given; a
// word that does not come ends the read, reported by the board control.
void Readout::readAnswer(int command, std::span<std::int32_t* const> slots) {
  board_.command(command);
  for (std::int32_t* slot : slots) {
    std::uint32_t word = 0;
    if (!board_.readWord(word)) return;
    store(slot, static_cast<std::int32_t>(word));
  }
}

void Readout::connectTapeServer() {
  initLink(slotText(vars_.tsServer));
  link_.reset();
  readSwapOption();
}

// A tape server name that does not resolve is reported when it is given,
// not only by the first buffer that cannot be sent.
void Readout::initLink(const std::string& server) {
  if (int status = link_.init(server.c_str()); status != 0)
    std::printf("transferInit returned status = %d\n", status);
}

void Readout::readSwapOption() { processor_.setSwapOption(load(vars_.swop)); }

}  // namespace torva::dsp
