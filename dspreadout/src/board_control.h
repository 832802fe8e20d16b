// Board 0 as the readout drives it: opening, loading and synchronising it,
// command interrupts, mailbox words read with a bound, and the host
// interrupt that hands each packet to the packet processor.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "packet_processor.h"
#include "readout_vars.h"

namespace torva::dsp {

inline constexpr int kBoard = 0;

// Command interrupts of the DSP program.
inline constexpr int kGoCommand = 0x100, kStopCommand = 0x101, kSetupCommand = 0x102,
                     kReadStateCommand = 0x103, kWriteParametersCommand = 0x104,
                     kReadParametersCommand = 0x105;

// How long a mailbox read waits for the DSP: so many tries, a pause apart.
// The program keeps the default of about five seconds; tests that wait for a
// silent board take a shorter pause.
struct MailboxWait {
  int tries = 50;
  std::chrono::milliseconds pause{100};
};

class BoardControl {
 public:
  BoardControl(const ReadoutVars& vars, PacketProcessor& processor, MailboxWait wait = {})
      : vars_(vars), processor_(processor), wait_(wait) {}
  // Whichever way the program ends, no packet reaches the processor after it.
  ~BoardControl();
  BoardControl(const BoardControl&) = delete;
  BoardControl& operator=(const BoardControl&) = delete;

  // Opens, loads and synchronises the board and enables its interrupts;
  // false with the reason in "CM62_ErrMsg".
  bool open(const std::string& programFile);
  bool opened() const { return opened_; }

  void command(int code);
  // The next word the DSP posts, waiting at most as long as the MailboxWait
  // allows; false (reported) when none comes.
  bool readWord(std::uint32_t& word);
  void writeWord(std::uint32_t word);
  // Returns once no packet callback runs any more.
  void stopInterrupts();

 private:
  bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const ReadoutVars& vars_;
  PacketProcessor& processor_;
  const MailboxWait wait_;
  bool opened_ = false;
};

}  // namespace torva::dsp
