// One simulated M62 board: its boot monitor, the DSP program that plays a
// packet script, the two directions of mailbox 0, the busmaster area, and
// host interrupts delivered on a thread of its own (or by step()).
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "board_script.h"
#include "torva/m62.h"
#include "torva/m62_simulator.h"

namespace torva::m62 {

class SimulatedBoard {
 public:
  SimulatedBoard();
  ~SimulatedBoard();
  SimulatedBoard(const SimulatedBoard&) = delete;
  SimulatedBoard& operator=(const SimulatedBoard&) = delete;

  bool open();
  const M62CardInfo* cardInfo();
  int reset();
  int clearMailboxes();
  int run();
  bool talkerAnswers();
  bool load(const char* file);
  int startApp();
  bool takeWord(std::uint32_t& word);
  int postWord(std::uint32_t word);
  int command(int code);
  int acknowledge();
  int install(M62HostCallback callback, int argument);
  int enableInterrupts(bool on);

  bool step();
  void setStepMode(bool on);
  void inject(Fault fault);
  void clearFaults();
  void restart();

 private:
  // What the DSP runs: nothing, the boot monitor, a loaded program, the
  // program waiting for its three start words, or the program serving
  // commands; a program given bad start words halts.
  enum class Phase { halted, monitor, loaded, starting, ready };
  using Lock = std::unique_lock<std::mutex>;

  bool has(Fault fault) const { return faults_.count(fault) != 0; }
  int buffers() const;
  bool canDeliver() const;
  void deliverNext(Lock& lock);
  void settle(Lock& lock);
  void halt(Lock& lock);
  int haltInto(Phase next);
  void takeStartWord(std::uint32_t word);
  void interruptLoop();
  void stopThread();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<Fault> faults_;
  bool stepMode_ = false;
  bool opened_ = false;
  Phase phase_ = Phase::halted;
  BoardScript script_;
  std::vector<std::uint32_t> area_;
  const M62CardInfo info_;
  std::deque<std::uint32_t> toHost_;
  std::vector<std::uint32_t> startWords_;
  std::array<std::uint32_t, 8> parameters_{};
  int parametersExpected_ = 0;
  std::uint32_t commands_ = 0;
  std::uint32_t runs_ = 0;
  bool going_ = false;
  long long played_ = 0;     // packets delivered since the last go
  long long delivered_ = 0;  // packets delivered since the program started
  int lastIndex_ = 0;
  M62HostCallback callback_ = nullptr;
  int argument_ = 0;
  bool enabled_ = false;
  bool inCallback_ = false;
  std::thread::id callbackThread_;
  std::thread thread_;
  bool quitting_ = false;
};

}  // namespace torva::m62
