// The NetVars through which outside tools drive the readout and watch it.
// Each pointer is slot 0 of its NetVar, mapped for the whole run.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace torva::dsp {

inline constexpr int kErrorCounters = 5;
// What "CM62_err1" to "CM62_err5" count, as indexes into ReadoutVars::err.
inline constexpr std::size_t kNoSignatureInWord0 = 0, kNoSignature = 1, kOutsideEvent = 2, kEventTooLarge = 3,
                             kBadBufferIndex = 4;
inline constexpr int kDspParameters = 8;

inline constexpr int kDspStateWords = 3;

// The eight DSP parameters in the order the mailbox carries them.
inline constexpr std::array<const char*, kDspParameters> kParameterNames = {
    "CM62_DSPIntMode",   "CM62_DSPTrigSrc",    "CM62_DSPTrigClk",     "CM62_DSPTrigMode",
    "CM62_DSPTrigCount", "CM62_DSPSampleRate", "CM62_DSPTrigVoltage", "CM62_AD40Enabled"};
// The DSP's state words in the order it answers with them.
inline constexpr std::array<const char*, kDspStateWords> kStateNames = {"CM62_DSPState", "CM62_DSPRuns",
                                                                        "CM62_DSPCommands"};

struct ReadoutVars {
  char* id = nullptr;
  char* errMsg = nullptr;
  char* programFile = nullptr;
  char* tsServer = nullptr;
  std::int32_t* action = nullptr;
  std::int32_t* trace = nullptr;
  std::int32_t* state = nullptr;
  std::int32_t* dspInterrupts = nullptr;
  std::int32_t* overRun = nullptr;
  std::int32_t* histEnable = nullptr;
  std::int32_t* histMode = nullptr;
  std::int32_t* txEnable = nullptr;
  std::int32_t* nbuffers = nullptr;
  std::array<std::int32_t*, kErrorCounters> err{};
  std::int32_t* events = nullptr;
  std::int32_t* txBuffers = nullptr;
  std::int32_t* txTotal = nullptr;
  std::array<std::int32_t*, kDspParameters> parameters{};
  std::array<std::int32_t*, kDspStateWords> stateWords{};
  std::int32_t* swop = nullptr;
};

// Maps every NetVar of the readout; false with the name of the first that
// could not be mapped.
bool mapReadoutVars(ReadoutVars& vars, std::string& failedName);

// Clears the packet, error, event and sent-buffer counters, which both a new
// run and a newly opened board start from zero.
void clearPacketCounters(const ReadoutVars& vars);

// The slots are read by other processes and written by both of the
// readout's threads, so every access is atomic.
inline std::int32_t load(std::int32_t* slot) {
  return std::atomic_ref<std::int32_t>(*slot).load(std::memory_order_relaxed);
}
inline void store(std::int32_t* slot, std::int32_t value) {
  std::atomic_ref<std::int32_t>(*slot).store(value, std::memory_order_relaxed);
}
inline void add(std::int32_t* slot, std::int32_t amount) {
  std::atomic_ref<std::int32_t>(*slot).fetch_add(amount, std::memory_order_relaxed);
}
inline bool emptyText(char* slot) {
  return std::atomic_ref<char>(*slot).load(std::memory_order_relaxed) == '\0';
}

}  // namespace torva::dsp
