/*
 * Plays the part of a DSP board in software. The host resets it, runs the monitor, loads a script,
 * starts it, sends three start words and then gives commands; phase_ decides which of these calls
 * take effect. Words for the host queue in toHost_ until takeWord() fetches them. A go makes
 * packets flow into the busmaster area in turn, each followed by the host callback, on a thread of
 * the board's own or inside step(). One mutex guards the state and is let go while the callback
 * runs; changed_ wakes the thread and whoever waits for a callback to end.
 */
#include "simulated_board.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace torva::m62 {

namespace {

// Command interrupts the DSP program serves.
constexpr int kGo = 0x100, kStop = 0x101, kSetup = 0x102, kReadState = 0x103,
              kWriteParameters = 0x104, kReadParameters = 0x105;
constexpr std::uint32_t kSyncWord = 0xA5A5, kWrongSyncWord = 0x5A5A, kStartMark = 0xABC;

// Where the board's memories lie as the bus and the DSP see them.
constexpr std::uint32_t kSharedMemoryAddress = 0xC0000000, kSharedMemoryBytes = 128 * 1024;
constexpr std::uint32_t kBusmasterAddress = 0x08000000;

}  // namespace

// The card information never changes, so a re-open rewrites nothing that a
// running callback may be reading.
SimulatedBoard::SimulatedBoard()
    : area_(kBusmasterBytes / 4, 0),
      info_{kSharedMemoryAddress, kSharedMemoryBytes, kBusmasterAddress, kBusmasterBytes, area_.data()} {}

SimulatedBoard::~SimulatedBoard() { stopThread(); }

bool SimulatedBoard::open() {
  Lock lock(mutex_);
  if (has(Fault::openFails)) return false;
  opened_ = true;
  return true;
}

const M62CardInfo* SimulatedBoard::cardInfo() {
  Lock lock(mutex_);
  return opened_ ? &info_ : nullptr;
}

int SimulatedBoard::reset() { return haltInto(Phase::halted); }

int SimulatedBoard::clearMailboxes() {
  Lock lock(mutex_);
  if (!opened_) return -1;
  toHost_.clear();
  return 0;
}

int SimulatedBoard::run() { return haltInto(Phase::monitor); }

// Whatever the DSP ran stops before it runs something else.
int SimulatedBoard::haltInto(Phase next) {
  Lock lock(mutex_);
  if (!opened_) return -1;
  // The wait in halt() gives up the lock, so the phase changes only after the running callback has
  // returned.
  halt(lock);
  phase_ = next;
  return 0;
}

bool SimulatedBoard::talkerAnswers() {
  Lock lock(mutex_);
  return opened_ && phase_ == Phase::monitor && !has(Fault::noTalker);
}

// Only the monitor takes a program, so a loaded board needs run() before another load. A refused
// file leaves the phase at monitor, where startApp() returns -1.
bool SimulatedBoard::load(const char* file) {
  Lock lock(mutex_);
  if (!opened_ || phase_ != Phase::monitor || has(Fault::noTalker) || !file) return false;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  if (!in.is_open()) {
    error = "cannot be read";
  } else if (parseBoardScript(text.str(), script_, error)) {
    phase_ = Phase::loaded;
    return true;
  }
  std::fprintf(stderr, "M62 board program %s: %s\n", file, error.c_str());
  return false;
}

int SimulatedBoard::startApp() {
  Lock lock(mutex_);
  if (!opened_ || phase_ != Phase::loaded) return -1;
  phase_ = Phase::starting;
  startWords_.clear();
  delivered_ = 0;
  if (has(Fault::noSync)) return 0;
  toHost_.push_back(has(Fault::wrongSync) ? kWrongSyncWord : kSyncWord);
  if (!has(Fault::silentMailbox)) toHost_.push_back(static_cast<std::uint32_t>(script_.packetSize));
  return 0;
}

bool SimulatedBoard::takeWord(std::uint32_t& word) {
  Lock lock(mutex_);
  if (!opened_ || toHost_.empty()) return false;
  word = toHost_.front();
  toHost_.pop_front();
  return true;
}

int SimulatedBoard::postWord(std::uint32_t word) {
  Lock lock(mutex_);
  if (!opened_) return -1;
  if (phase_ == Phase::starting) {
    takeStartWord(word);
  } else if (phase_ == Phase::ready && parametersExpected_ > 0) {
    // The countdown gives the slot: with 8 words expected the first goes to 8 - 8 = 0, the next to
    // 8 - 7 = 1. Further words are dropped, still with 0 returned.
    parameters_[parameters_.size() - static_cast<std::size_t>(parametersExpected_--)] = word;
  }
  return 0;
}

// The program starts serving once the host has told it where the busmaster
// area is, where the shared memory is, and the start mark.
void SimulatedBoard::takeStartWord(std::uint32_t word) {
  startWords_.push_back(word);
  if (startWords_.size() < 3) return;
  if (startWords_[0] == kBusmasterAddress && startWords_[1] == kSharedMemoryAddress &&
      startWords_[2] == kStartMark) {
    phase_ = Phase::ready;
    return;
  }
  std::fprintf(stderr, "M62 board: the DSP program halts on bad start words 0x%x 0x%x 0x%x\n",
               startWords_[0], startWords_[1], startWords_[2]);
  phase_ = Phase::halted;
}

int SimulatedBoard::command(int code) {
  Lock lock(mutex_);
  if (!opened_) return -1;
  // A command that comes too early is neither served nor counted, yet reported as sent.
  if (phase_ != Phase::ready) return 0;
  ++commands_;
  bool answers = !has(Fault::silentMailbox);
  switch (code) {
    case kGo:
      going_ = true;
      played_ = 0;
      ++runs_;
      // The first go outside step mode starts the thread; it outlives a stop and waits for the
      // next go.
      if (!stepMode_ && !thread_.joinable()) thread_ = std::thread([this] { interruptLoop(); });
      changed_.notify_all();
      break;
    case kStop:
      going_ = false;
      changed_.notify_all();
      settle(lock);
      break;
    case kReadState:
      if (answers) toHost_.insert(toHost_.end(), {going_ ? 1u : 0u, runs_, commands_});
      break;
    case kWriteParameters:
      parametersExpected_ = static_cast<int>(parameters_.size());
      break;
    case kReadParameters:
      if (answers) toHost_.insert(toHost_.end(), parameters_.begin(), parameters_.end());
      break;
    case kSetup:
    default:
      break;
  }
  return 0;
}

// Whole packets that fit the area: 65536 bytes are 16384 words, so a packet size of 4 gives 4096
// buffers. Returning 0 while the packet size is 0 avoids a division by zero.
int SimulatedBoard::buffers() const {
  return script_.packetSize ? static_cast<int>(area_.size()) / script_.packetSize : 0;
}

int SimulatedBoard::acknowledge() {
  Lock lock(mutex_);
  return has(Fault::badBufferIndex) ? buffers() : lastIndex_;
}

int SimulatedBoard::install(M62HostCallback callback, int argument) {
  Lock lock(mutex_);
  if (!opened_) return -1;
  callback_ = callback;
  argument_ = argument;
  return 0;
}

int SimulatedBoard::enableInterrupts(bool on) {
  Lock lock(mutex_);
  if (!opened_) return -1;
  enabled_ = on;
  changed_.notify_all();
  if (!on) settle(lock);
  return 0;
}

// A script of 2 packets with repeat 2 plays while played_ is below 4. The empty check also keeps
// deliverNext() from a modulo by zero.
bool SimulatedBoard::canDeliver() const {
  if (!going_ || !enabled_ || !callback_ || script_.packets.empty()) return false;
  return script_.repeat == 0 ||
         played_ < static_cast<long long>(script_.repeat) * static_cast<long long>(script_.packets.size());
}

// Fills the next packet buffer and runs the host callback without the lock,
// so the callback may call back into the board.
void SimulatedBoard::deliverNext(Lock& lock) {
  // played_ picks the packet and delivered_ the buffer, so a second go after 4 packets puts packet
  // 0 into buffer 4.
  const auto& packet = script_.packets[static_cast<std::size_t>(played_) % script_.packets.size()];
  lastIndex_ = static_cast<int>(delivered_ % buffers());
  std::copy(packet.begin(), packet.end(), area_.begin() + lastIndex_ * script_.packetSize);
  // Counted before the lock is let go, so that a go sent from the callback sets played_ to 0 and
  // it stays 0.
  ++played_;
  ++delivered_;
  M62HostCallback callback = callback_;
  int argument = argument_;
  inCallback_ = true;
  callbackThread_ = std::this_thread::get_id();
  lock.unlock();
  callback(argument);
  lock.lock();
  inCallback_ = false;
  changed_.notify_all();
}

// Waits until no callback runs, unless the caller is that callback.
void SimulatedBoard::settle(Lock& lock) {
  // inCallback_ turns false only after the callback returns, so waiting for it on its own thread
  // would never end.
  if (inCallback_ && callbackThread_ == std::this_thread::get_id()) return;
  changed_.wait(lock, [this] { return !inCallback_; });
}

void SimulatedBoard::halt(Lock& lock) {
  going_ = false;
  parametersExpected_ = 0;
  changed_.notify_all();
  settle(lock);
}

void SimulatedBoard::interruptLoop() {
  Lock lock(mutex_);
  while (!quitting_) {
    if (stepMode_ || !canDeliver()) {
      // No condition is needed here: the loop tests everything again after each wake-up, spurious
      // ones included.
      changed_.wait(lock);
      continue;
    }
    deliverNext(lock);
    if (script_.interval.count() > 0)
      changed_.wait_for(lock, script_.interval, [this] { return quitting_ || !going_; });
  }
}

bool SimulatedBoard::step() {
  Lock lock(mutex_);
  if (!canDeliver()) return false;
  deliverNext(lock);
  return true;
}

void SimulatedBoard::setStepMode(bool on) {
  Lock lock(mutex_);
  stepMode_ = on;
  changed_.notify_all();
}

void SimulatedBoard::inject(Fault fault) {
  Lock lock(mutex_);
  faults_.insert(fault);
}

void SimulatedBoard::clearFaults() {
  Lock lock(mutex_);
  faults_.clear();
}

void SimulatedBoard::stopThread() {
  {
    Lock lock(mutex_);
    quitting_ = true;
    changed_.notify_all();
  }
  // Joined without the lock, which interruptLoop() needs to see quitting_ and leave. The flag then
  // goes back to false so a later go can start a new thread.
  if (thread_.joinable()) thread_.join();
  Lock lock(mutex_);
  quitting_ = false;
}

void SimulatedBoard::restart() {
  stopThread();
  Lock lock(mutex_);
  faults_.clear();
  stepMode_ = opened_ = going_ = enabled_ = false;
  phase_ = Phase::halted;
  script_ = BoardScript{};
  // Filled in place, never resized, because info_ holds the address of this storage.
  std::fill(area_.begin(), area_.end(), 0u);
  toHost_.clear();
  startWords_.clear();
  parameters_ = {};
  parametersExpected_ = 0;
  commands_ = runs_ = 0;
  played_ = delivered_ = 0;
  lastIndex_ = argument_ = 0;
  callback_ = nullptr;
}

}  // namespace torva::m62
