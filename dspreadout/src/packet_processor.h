// What happens to each packet the board fills: its signature is checked, its
// samples go into the trace spectra, and consecutive packets make events that
// are packed into event buffers for the tape server.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "readout_vars.h"
#include "transfer_link.h"

namespace torva::dsp {

inline constexpr int kMinPacketWords = 4;  // two header words, a group of no data
inline constexpr int kMaxPacketWords = 1024;
inline constexpr int kTransferBytes = 16360;
inline constexpr int kTransferWords = kTransferBytes / 2;
inline constexpr int kEndMarkWords = 2;
// An event must leave room for the end mark in an otherwise empty buffer.
inline constexpr int kEventWords = kTransferWords - kEndMarkWords;
inline constexpr int kTraceSpectra = 8;

struct TraceSpectrum {
  std::int32_t* counts = nullptr;
  int channels = 0;
};
using TraceTable = std::array<TraceSpectrum, kTraceSpectra>;
// One half of each packet word: samples A are the low, samples B the high halves.
using Samples = std::array<std::int16_t, kMaxPacketWords>;

class PacketProcessor {
 public:
  PacketProcessor(const ReadoutVars& vars, TransferLink& link) : vars_(vars), link_(link) {}

  void setPacketSize(int words);
  // The byte order option, as read at start and when the tape link is renewed.
  void setSwapOption(std::int32_t option);

  // One host interrupt: the busmaster area as the host maps it and the index
  // of the packet buffer the board filled. Runs on the board's thread.
  void onInterrupt(const void* area, std::uint32_t areaBytes, int index);

  // A new run: no event under way, both buffers empty, run counters cleared.
  void startRun();
  // The end of a run: the event under way and the partly filled buffer are sent.
  void finishRun();

  // Empties the trace spectrum table and returns what it held.
  TraceTable takeSpectra();
  void installSpectra(const TraceTable& table);

 private:
  void process();
  void showTrace(int entry, const Samples& samples, int sampleStart, int effectiveLength);
  void appendGroup(int group, const Samples& samples, int effectiveLength);
  void flushEvent();
  void sendTransferBuffer();
  bool tracing() const { return load(vars_.trace) != 0; }

  const ReadoutVars& vars_;
  TransferLink& link_;
  // Held while a packet is processed and while an action changes what the
  // packets work on; a packet that finds it held is dropped as an overrun.
  std::mutex mutex_;
  int packetSize_ = 0;
  std::int32_t swapOption_ = 0;
  TraceTable spectra_{};
  Samples a_{};
  Samples b_{};
  std::array<std::uint16_t, kEventWords> event_{};
  int eventWords_ = 0;
  std::array<std::uint16_t, kTransferWords> transfer_{};
  int transferWords_ = 0;
};

}  // namespace torva::dsp
