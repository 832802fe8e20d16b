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
  const auto n = static_cast<std::uint64_t>(packetSize_);
  if (n == 0 || index < 0 || (static_cast<std::uint64_t>(index) + 1) * n * 4 > areaBytes) {
    add(vars_.err[4], 1);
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
  bool first = isSignature(b_[0]);
  if (!first) add(vars_.err[0], 1);
  if (!first && !isSignature(b_[1])) {
    add(vars_.err[1], 1);
    std::printf("Bad Data Block received: Header = %x %x %x %x\n", static_cast<unsigned>(b_[0]),
                static_cast<unsigned>(a_[0]), static_cast<unsigned>(b_[1]), static_cast<unsigned>(a_[1]));
    return;
  }
  // The header sits in word 0, leaving two words of the packet unused, or in word 1.
  const int length = first ? packetSize_ - 2 : packetSize_;
  const int sampleStart = first ? 2 : 4;
  const int headerWord = first ? 0 : 1;
  const int adc = a_[headerWord] & 0xF;
  const int sequence = b_[headerWord] & 0xF;

  if (load(vars_.histEnable)) fillTraceSpectra(adc, sampleStart, length);

  if (sequence == 0) {
    if (eventWords_ > 0) flushEvent();
    event_[0] = event_[1] = kEventMark;
    eventWords_ = 2;
    add(vars_.events, 1);
  }
  if (event_[0] != kEventMark) {
    add(vars_.err[2], 1);
    return;
  }
  if (eventWords_ + 2 * length > kEventWords) {
    add(vars_.err[3], 1);
    return;
  }
  const auto groupWords = static_cast<std::uint16_t>(length - 2);
  for (const auto* samples : {&a_, &b_}) {
    const auto group = static_cast<std::uint16_t>((samples == &a_ ? 0x101 : 0x102) + 2 * adc);
    event_[eventWords_++] = static_cast<std::uint16_t>(kGroupMark + groupWords);
    event_[eventWords_++] = group;
    for (int k = 2; k < length; ++k) event_[eventWords_++] = static_cast<std::uint16_t>((*samples)[k]);
  }
}

// ADC a's samples A go to spectrum 2a + 1 and B to 2a + 2 (numbered from 1);
// a spectrum shows the last packet's samples, as many as it has channels.
// Each is filled on its own: one that is missing leaves its partner whole.
void PacketProcessor::fillTraceSpectra(int adc, int first, int length) {
  for (int entry : {2 * adc, 2 * adc + 1}) {
    if (entry >= kTraceSpectra) return;
    const TraceSpectrum& s = spectra_[static_cast<std::size_t>(entry)];
    const auto& samples = entry == 2 * adc ? a_ : b_;
    for (int k = 0; s.counts && k < s.channels && first + k < length; ++k)
      s.counts[k] = samples[static_cast<std::size_t>(first + k)];
  }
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
  if (swapOption_ == 1)
    for (auto& word : transfer_) word = static_cast<std::uint16_t>(word << 8 | word >> 8);
  if (tracing())
    std::printf("calling transferTxData- address = 0x%" PRIxPTR "; length = %d\n",
                reinterpret_cast<std::uintptr_t>(transfer_.data()), kTransferBytes);
  int status = link_.send(transfer_.data(), 1, kTransferBytes);
  if (tracing() || status != 0) std::printf("transferTxData returned status = %d\n", status);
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
