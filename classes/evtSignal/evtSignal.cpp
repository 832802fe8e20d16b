// evtSignal: a register through which a client wakes another program on
// this computer. Writing a signal number or name sets the named event
// "PID_<pid>#<signal>" (a task given as a process id) or "<task>#<signal>";
// the receiving program creates the event and waits on it.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "signal_names.h"
#include "torva/classes/numbers.h"
#include "torva/classes/plugin.h"
#include "torva/classes/reply.h"
#include "torva/export.h"
#include "torva/msglink.h"
#include "torva/sync.h"

// Sends "<source>: <text>, (<function>)" to the logger as source 8 (each
// part only when given and not empty).
TORVA_API void evtSignalLog(int level, const char* sourceName, const char* functionName,
                            const char* text);

namespace torva::classes {
namespace {

constexpr std::size_t kTaskSize = 256;
constexpr int kLogSource = 8;
constexpr int kLevelTrace = 2;
constexpr std::size_t kLogRoom = 512;

struct SignalRecord {
  char task[kTaskSize];  // a process id or a task name, NUL-terminated
  int32_t defaultSignal;
};
static_assert(sizeof(SignalRecord) == 260);
static_assert(offsetof(SignalRecord, defaultSignal) == 256);

bool taskGiven(const SignalRecord& r) { return r.task[0] != 0 && r.task[0] != ' '; }

std::string eventName(const SignalRecord& r, int32_t signal) {
  if (auto pid = scanInt(r.task)) {
    return signal ? textf("PID_%d#%d", *pid, signal) : textf("PID_%d", *pid);
  }
  return signal ? textf("%s#%d", r.task, signal) : std::string(r.task);
}

void logFailure(const std::string& text) {
  evtSignalLog(kLevelTrace, "evtSignal", "evtSignalWrite", text.c_str());
}

struct EventSignal {
  using Record = SignalRecord;

  // A task too long for the record is refused and the old one kept.
  static int wtAttr(Record& r, const AttrText& text) {
    ScanResult scan = scanOptions(text, "st", [&](char letter, OptionValue& v) {
      std::string_view value = v.word();
      if (letter == 's') {
        r.defaultSignal = signalValue(value);
        return Step::taken;
      }
      if (value.size() >= kTaskSize) return Step::bad;
      std::memcpy(r.task, value.data(), value.size());
      r.task[value.size()] = 0;
      return Step::taken;
    });
    return scan == ScanResult::ok ? 0 : -1;
  }

  static std::string rdAttr(const Record& r) {
    std::string task = taskGiven(r) ? r.task : "(None)";
    auto name = signalName(r.defaultSignal);
    std::string signal = name ? std::string(*name) : textf("%d", r.defaultSignal);
    return textf("-t%s -s%s", task.c_str(), signal.c_str());
  }

  static int init(Record&, Record*) { return 0; }
  static std::optional<std::string> read(Record&) { return std::string(); }

  static int write(Record& r, const AttrText& text) {
    std::string_view given(text.c_str(), text.size());
    int32_t signal = given == "0" ? r.defaultSignal : signalValue(given);
    // A register without a task has no program to wake.
    if (!taskGiven(r)) {
      logFailure(textf("No task to signal %d.", signal));
      return -1;
    }
    std::string name = eventName(r, signal);
    if (name.starts_with("?")) return -1;
    std::error_code error;
    Event event = Event::open(name, error);
    if (!event) {
      errno = error.value();
      logFailure(textf("OpenEvent failed %d for %s.", error.value(), name.c_str()));
      return -1;
    }
    return event.set() ? 0 : -1;
  }
};

}  // namespace
}  // namespace torva::classes

void evtSignalLog(int level, const char* sourceName, const char* functionName, const char* text) {
  std::string line;
  if (sourceName && *sourceName) line = sourceName;
  if (text && *text) {
    if (!line.empty()) line += ": ";
    line += text;
  }
  if (functionName && *functionName) {
    if (!line.empty()) line = line + ", (" + functionName + ")";
    else line = functionName;
  }
  if (line.size() >= torva::classes::kLogRoom) line.resize(torva::classes::kLogRoom - 1);
  if (msgDefineMessage(0, torva::classes::kLogSource, level, 0, line.c_str()) == -1)
    std::printf("evtSignal: Couldn't log message (Errno: %d).\n", errno);
}

TORVA_CLASS_PLUGIN(evtSignal, torva::classes::EventSignal);
