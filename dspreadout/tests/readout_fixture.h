// What the readout's tests share: NetVar slots in plain memory, a recording
// stand-in for the transfer library, and event buffers built or checked word
// by word.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "board_control.h"
#include "readout_vars.h"
#include "transfer_link.h"

namespace torva::dsp::testing {

using Words = std::vector<std::uint16_t>;

// As many mailbox tries as the program makes, but without its pauses, so a
// silent board fails a test in milliseconds rather than seconds.
inline constexpr MailboxWait kQuickMailboxWait{MailboxWait{}.tries, std::chrono::milliseconds(1)};

// Every NetVar slot of the readout, in this process only.
struct LocalVars {
  std::array<std::int32_t, 40> ints{};
  std::array<std::array<char, 64>, 4> texts{};
  ReadoutVars vars;

  LocalVars() {
    std::size_t next = 0;
    auto slot = [&] { return &ints.at(next++); };
    vars.id = texts[0].data();
    vars.errMsg = texts[1].data();
    vars.programFile = texts[2].data();
    vars.tsServer = texts[3].data();
    for (auto** p : {&vars.action, &vars.trace, &vars.state, &vars.dspInterrupts, &vars.overRun,
                     &vars.histEnable, &vars.histMode, &vars.txEnable, &vars.nbuffers, &vars.events,
                     &vars.txBuffers, &vars.txTotal, &vars.swop})
      *p = slot();
    for (auto& p : vars.err) p = slot();
    for (auto& p : vars.parameters) p = slot();
    for (auto& p : vars.stateWords) p = slot();
  }
};

// Records what the readout sends; init answers with `initStatus`, send with
// `status`.
class RecordingLink : public TransferLink {
 public:
  int init(const char* server) override {
    std::lock_guard lock(mutex);
    calls.push_back(std::string("init ") + server);
    return initStatus;
  }
  int reset() override {
    std::lock_guard lock(mutex);
    calls.push_back("reset");
    return 0;
  }
  int send(const void* buffer, int stream, int bytes) override {
    if (duringSend) duringSend();
    std::lock_guard lock(mutex);
    calls.push_back("send " + std::to_string(stream) + " " + std::to_string(bytes));
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    buffers.emplace_back(p, p + bytes);
    return status;
  }
  std::vector<std::vector<std::uint8_t>> sent() {
    std::lock_guard lock(mutex);
    return buffers;
  }

  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<std::vector<std::uint8_t>> buffers;
  int initStatus = 0;
  int status = 0;
  std::function<void()> duringSend;
};

// The two groups one packet adds to an event: A samples, then B samples.
inline Words groups(int adc, const Words& a, const Words& b) {
  EXPECT_EQ(a.size(), b.size());
  const auto head = static_cast<std::uint16_t>(0x8000 + a.size());
  Words w{head, static_cast<std::uint16_t>(0x101 + 2 * adc)};
  w.insert(w.end(), a.begin(), a.end());
  w.push_back(head);
  w.push_back(static_cast<std::uint16_t>(0x102 + 2 * adc));
  w.insert(w.end(), b.begin(), b.end());
  return w;
}

// An event of the given packets' groups, with its header.
inline Words event(const std::vector<Words>& packets) {
  Words w{0xFFFF, 0};
  for (const auto& p : packets) w.insert(w.end(), p.begin(), p.end());
  w[1] = static_cast<std::uint16_t>(2 * w.size());
  return w;
}

// A whole event buffer: the events, the end mark, the 0x5E fill.
inline std::vector<std::uint8_t> eventBuffer(const std::vector<Words>& events) {
  Words w;
  for (const auto& e : events) w.insert(w.end(), e.begin(), e.end());
  w.push_back(0xFFFF);
  w.push_back(0);
  std::vector<std::uint8_t> bytes(16360, 0x5E);
  EXPECT_LE(w.size() * 2, bytes.size());
  std::memcpy(bytes.data(), w.data(), std::min(bytes.size(), w.size() * 2));
  return bytes;
}

// A packet script of `events` events of `packets` packets each (ADC `adc`,
// signature in word 0) whose samples tell where they came from, and the
// event words the readout must make of it. settings: lines put after the
// packet size.
struct ScriptedEvents {
  std::string script;
  std::vector<Words> events;
};

inline ScriptedEvents scriptedEvents(int packetSize, int events, int packets, int adc = 1,
                                     const std::string& settings = "") {
  ScriptedEvents out;
  std::ostringstream script;
  script << "packet-size " << packetSize << "\n" << settings;
  const int given = packetSize - 2;  // samples from word 2 on
  const int used = packetSize - 4;   // of which the event takes these
  for (int e = 0; e < events; ++e) {
    std::vector<Words> packetGroups;
    for (int q = 0; q < packets; ++q) {
      Words a, b;
      for (int k = 0; k < given; ++k) {
        a.push_back(static_cast<std::uint16_t>(e * 10000 + q * 1000 + k));
        b.push_back(static_cast<std::uint16_t>(50000 + k));
      }
      script << "packet adc=" << adc << " seq=" << q;
      for (const auto* samples : {&a, &b}) {
        script << (samples == &a ? " a=" : " b=");
        for (std::size_t k = 0; k < samples->size(); ++k) script << (k ? "," : "") << (*samples)[k];
      }
      script << "\n";
      a.resize(static_cast<std::size_t>(used));
      b.resize(static_cast<std::size_t>(used));
      packetGroups.push_back(groups(adc, a, b));
    }
    out.events.push_back(event(packetGroups));
  }
  out.script = script.str();
  return out;
}

// Whether a buffer is made of whole events of whole groups, the end mark and
// nothing but fill behind it; the reason when not.
inline std::string malformation(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() != 16360) return "size " + std::to_string(bytes.size());
  Words w(bytes.size() / 2);
  std::memcpy(w.data(), bytes.data(), bytes.size());
  std::size_t at = 0;
  while (at + 1 < w.size() && w[at] == 0xFFFF && w[at + 1] != 0) {
    std::size_t end = at + w[at + 1] / 2;
    if (w[at + 1] % 2 || end > w.size()) return "event length at word " + std::to_string(at);
    for (std::size_t g = at + 2; g < end; g += 2 + (w[g] & 0x7FFF))
      if ((w[g] & 0x8000) == 0 || g + 2 + (w[g] & 0x7FFF) > end) return "group at word " + std::to_string(g);
    at = end;
  }
  if (at + 1 >= w.size() || w[at] != 0xFFFF || w[at + 1] != 0) return "end mark at word " + std::to_string(at);
  for (std::size_t k = 2 * (at + 2); k < bytes.size(); ++k)
    if (bytes[k] != 0x5E) return "fill at byte " + std::to_string(k);
  return "";
}

}  // namespace torva::dsp::testing
