#include "signal_names.h"

#include <array>
#include <cstdlib>
#include <string>

#include "torva/classes/numbers.h"

namespace torva::classes {

namespace {

// Number 14's name holds " - timeout", so the text SIGALRM alone finds no
// entry; the names are kept as the senders know them.
constexpr std::array<std::string_view, 32> kSignalNames = {
    "SIGHUP",  "SIGINT",  "SIGQUIT", "SIGILL",  "SIGTRAP", "SIGIOT",    "SIGEMT",
    "SIGFPE",  "SIGKILL", "SIGBUS",  "SIGSEGV", "SIGSYS",  "SIGPIPE",   "SIGALRM - timeout",
    "SIGTERM", "SIGURG",  "SIGSTOP", "SIGTSTP", "SIGCONT", "SIGCHLD",   "SIGTTIN",
    "SIGTTOU", "SIGIO",   "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH",
    "SIGLOST", "SIGUSR1", "SIGUSR2", "SIGPRIO"};

// Longer texts are not looked up as names.
constexpr std::size_t kLongestName = 75;

int32_t digitsIn(const std::string& text, int base) {
  return static_cast<int32_t>(static_cast<uint32_t>(std::strtoull(text.c_str(), nullptr, base)));
}

int32_t number(const std::string& text) {
  if (!text.empty() && text[0] == '%') return digitsIn(text.substr(1), 2);
  if (!text.empty() && text[0] == '@') return digitsIn(text.substr(1), 16);
  return scanInt(text.c_str()).value_or(0);
}

}  // namespace

std::optional<std::string_view> signalName(int32_t signal) {
  if (signal < 1 || signal > static_cast<int32_t>(kSignalNames.size())) return std::nullopt;
  return kSignalNames[static_cast<std::size_t>(signal - 1)];
}

int32_t signalValue(std::string_view text) {
  const std::string copy(text);
  if (int32_t signal = number(copy)) return signal;
  if (text.size() > kLongestName) return 0;
  const std::string name = text.starts_with("SIG") ? copy : "SIG" + copy;
  for (std::size_t i = 0; i < kSignalNames.size(); ++i)
    if (kSignalNames[i] == name) return static_cast<int32_t>(i + 1);
  return 0;
}

}  // namespace torva::classes
