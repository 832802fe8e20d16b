#include "packet_processor.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace torva::dsp {

namespace {

constexpr std::uint16_t kEventMark = 0xFFFF;
constexpr std::uint16_t kGroupMark = 0x8000;
constexpr std::uint8_t kFillByte = 0x5E;

bool isSignature(std::int16_t word) { return (word & 0xFFF0) == 0x5FF0; }

}  // namespace

void PacketProcessor::setPacketSize(int words) {
  std::lock_guard lock(mutex_);
  packetSize_ = words;
}

void PacketProcessor::setSwapOption(std::int32_t option) {
  std::lock_guard lock(mutex_);
  swapOption_ = option;
}

void PacketProcessor::onInterrupt(const void* area, std::uint32_t areaBytes, int index) {
  add(vars_.dspInterrupts, 1);
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock) {
    add(vars_.overRun, 1);
    return;
  }
  // The index comes from the board: one naming a buffer past the area would
  // have the copy read beyond the mapping.
  const auto n = static_cast<std::uint64_t>(packetSize_);
  if (n == 0 || index < 0 || (static_cast<std::uint64_t>(index) + 1) * n * 4 > areaBytes) {
    add(vars_.err[kBadBufferIndex], 1);
    std::printf("Packet buffer index %d lies outside the busmaster area\n", index);
    return;
  }
  const auto* words = static_cast<const std::uint32_t*>(area) + static_cast<std::uint64_t>(index) * n;
  for (std::uint64_t k = 0; k < n; ++k) {
    a_[k] = static_cast<std::int16_t>(words[k] & 0xFFFF);
    b_[k] = static_cast<std::int16_t>(words[k] >> 16);
  }
  process();
}

void PacketProcessor::process() {
  add(vars_.nbuffers, 1);
  const bool signatureInWord0 = isSignature(b_[0]);
  if (!signatureInWord0) add(vars_.err[kNoSignatureInWord0], 1);
  if (!signatureInWord0 && !isSignature(b_[1])) {
    add(vars_.err[kNoSignature], 1);
    std::printf("Bad Data Block received: Header = %x %x %x %x\n", static_cast<unsigned>(b_[0]),
                static_cast<unsigned>(a_[0]), static_cast<unsigned>(b_[1]), static_cast<unsigned>(a_[1]));
    return;
  }
  // A header in word 0 leaves the packet's last two words unused; one in
  // word 1 leaves none, but its samples start two words later.
  const int effectiveLength = signatureInWord0 ? packetSize_ - 2 : packetSize_;
  const int sampleStart = signatureInWord0 ? 2 : 4;
  const int headerWord = signatureInWord0 ? 0 : 1;
  const int adc = a_[headerWord] & 0xF;
  const int sequence = b_[headerWord] & 0xF;

  // ADC a's samples A show in spectrum 2a + 1 and B in 2a + 2 (numbered
  // from 1); each on its own, so one that is missing leaves its partner whole.
  if (load(vars_.histEnable)) {
    showTrace(2 * adc, a_, sampleStart, effectiveLength);
    showTrace(2 * adc + 1, b_, sampleStart, effectiveLength);
  }

  if (sequence == 0) {
    if (eventWords_ > 0) flushEvent();
    event_[0] = event_[1] = kEventMark;
    eventWords_ = 2;
    add(vars_.events, 1);
  }
  if (event_[0] != kEventMark) {
    add(vars_.err[kOutsideEvent], 1);
    return;
  }
  if (eventWords_ + 2 * effectiveLength > kEventWords) {
    add(vars_.err[kEventTooLarge], 1);
    return;
  }
  appendGroup(0x101 + 2 * adc, a_, effectiveLength);
  appendGroup(0x102 + 2 * adc, b_, effectiveLength);
}

// A spectrum shows the last packet's samples, as many as it has channels.
void PacketProcessor::showTrace(int entry, const Samples& samples, int sampleStart, int effectiveLength) {
  if (entry >= kTraceSpectra) return;
  const TraceSpectrum& s = spectra_[static_cast<std::size_t>(entry)];
  for (int k = 0; s.counts && k < s.channels && sampleStart + k < effectiveLength; ++k)
    s.counts[k] = samples[static_cast<std::size_t>(sampleStart + k)];
}

void PacketProcessor::appendGroup(int group, const Samples& samples, int effectiveLength) {
  event_[eventWords_++] = static_cast<std::uint16_t>(kGroupMark + effectiveLength - 2);
  event_[eventWords_++] = static_cast<std::uint16_t>(group);
  for (int k = 2; k < effectiveLength; ++k)
    event_[eventWords_++] = static_cast<std::uint16_t>(samples[static_cast<std::size_t>(k)]);
}

void PacketProcessor::flushEvent() {
  if (emptyText(vars_.tsServer)) store(vars_.txEnable, 0);
  if (!load(vars_.txEnable)) return;
  if (2 * (eventWords_ + transferWords_) + 2 * kEndMarkWords > kTransferBytes) sendTransferBuffer();
  event_[1] = static_cast<std::uint16_t>(2 * eventWords_);
  std::memcpy(&transfer_[static_cast<std::size_t>(transferWords_)], event_.data(),
              static_cast<std::size_t>(eventWords_) * 2);
  transferWords_ += eventWords_;
}

void PacketProcessor::sendTransferBuffer() {
  transfer_[static_cast<std::size_t>(transferWords_++)] = kEventMark;
  transfer_[static_cast<std::size_t>(transferWords_++)] = 0;
  std::memset(&transfer_[static_cast<std::size_t>(transferWords_)], kFillByte,
              static_cast<std::size_t>(kTransferWords - transferWords_) * 2);
  // Each word's two bytes trade places, so a receiver of the other byte
  // order gets every sample whole.
  if (swapOption_ == 1)
    for (auto& word : transfer_) word = static_cast<std::uint16_t>(word << 8 | word >> 8);
  if (tracing())
    std::printf("calling transferTxData- address = 0x%" PRIxPTR "; length = %d\n",
                reinterpret_cast<std::uintptr_t>(transfer_.data()), kTransferBytes);
  int status = link_.send(transfer_.data(), 1, kTransferBytes);
  if (tracing() || status != 0) std::printf("transferTxData returned status = %d\n", status);
  // A refused buffer is not tried again: the packets behind it cannot wait.
  if (status == 0) {
    add(vars_.txBuffers, 1);
    add(vars_.txTotal, 2 * transferWords_);
  }
  transferWords_ = 0;
}

void PacketProcessor::startRun() {
  std::lock_guard lock(mutex_);
  event_[0] = 0;
  eventWords_ = 0;
  transferWords_ = 0;
  clearPacketCounters(vars_);
  store(vars_.overRun, 0);
}

void PacketProcessor::finishRun() {
  std::lock_guard lock(mutex_);
  if (eventWords_ > 0) flushEvent();
  event_[0] = 0;
  eventWords_ = 0;
  if (transferWords_ > 0 && load(vars_.txEnable)) sendTransferBuffer();
  transferWords_ = 0;
}

TraceTable PacketProcessor::takeSpectra() {
  std::lock_guard lock(mutex_);
  TraceTable taken = spectra_;
  spectra_ = TraceTable{};
  return taken;
}

void PacketProcessor::installSpectra(const TraceTable& table) {
  std::lock_guard lock(mutex_);
  spectra_ = table;
}

}  // namespace torva::dsp
