// Signal numbers and names as evtSignal registers take them: "30", "0x1e",
// "@1E" (hexadecimal digits), "%11110" (binary digits), "SIGUSR1" or "USR1".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace torva::classes {

// The name of signal 1-32; nullopt for any other number.
std::optional<std::string_view> signalName(int32_t signal);

// The signal a text gives: a nonzero number, else the position of the name
// in the table (with "SIG" put in front when missing), else 0.
int32_t signalValue(std::string_view text);

}  // namespace torva::classes
