// The packet script a simulated board plays as its DSP program.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torva::m62 {

// The busmaster area holds the packet buffers the board fills in turn.
inline constexpr std::uint32_t kBusmasterBytes = 64 * 1024;
inline constexpr int kMaxPacketWords = static_cast<int>(kBusmasterBytes / 4 / 2);

struct BoardScript {
  int packetSize = 0;
  std::chrono::milliseconds interval{1};
  int repeat = 1;  // 0: until stopped
  std::vector<std::vector<std::uint32_t>> packets;
};

// False with "line N: why" in error when the text is not a valid script.
bool parseBoardScript(std::string_view text, BoardScript& script, std::string& error);

}  // namespace torva::m62
