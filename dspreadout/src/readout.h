// The readout's actions: what the program does when an outside tool writes
// an action number into "CM62_Action" and sets "cM62SigUsr1".
#pragma once

#include <span>
#include <string>

#include "board_control.h"
#include "packet_processor.h"
#include "readout_vars.h"
#include "transfer_link.h"

namespace torva::dsp {

inline constexpr const char* kProgramName = "cM62";
inline constexpr const char* kRelease = "1.0";
inline constexpr int kExitAction = 255;

class Readout {
 public:
  Readout(const ReadoutVars& vars, TransferLink& link, MailboxWait mailboxWait = {})
      : vars_(vars), link_(link), processor_(vars, link), board_(vars, processor_, mailboxWait) {}
  // The trace spectra's views go with the readout.
  ~Readout();

  // Identity and initial state in the NetVars.
  void start();
  // The link to the tape server named by "TS_Server", or none.
  void startTapeLink();
  // Performs one action and clears "CM62_Action"; false when the program
  // is to end.
  bool perform(int action);
  // The program ends other than by its exit action: a run under way is
  // stopped as the stop action stops it, and no packet is taken after.
  void end();

 private:
  void stop();
  void go();
  void initialise();
  void setupSpectra();
  void releaseSpectra();
  void readParameters();
  void writeParameters();
  void readState();
  void readAnswer(int command, std::span<std::int32_t* const> slots);
  void connectTapeServer();
  void initLink(const std::string& server);
  void readSwapOption();
  bool tracing() const { return load(vars_.trace) != 0; }

  const ReadoutVars& vars_;
  TransferLink& link_;
  PacketProcessor processor_;
  BoardControl board_;
};

}  // namespace torva::dsp
