// A program that waits to be woken through an evtSignal register: it creates
// the event "PID_<its pid>#<signal>" for each signal number given, prints
// "ready", and reports each event as "set <name>" or "timeout <name>".
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "torva/sync.h"

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, torva::Event>> events;
  for (int i = 1; i < argc; ++i) {
    std::string name = "PID_" + std::to_string(::getpid()) + "#" + argv[i];
    bool existed = false;
    std::error_code error;
    torva::Event event = torva::Event::create(name, false, false, existed, error);
    if (!event) {
      std::printf("cannot create %s: %s\n", name.c_str(), error.message().c_str());
      return 1;
    }
    events.emplace_back(name, std::move(event));
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (auto& [name, event] : events) {
    bool set = event.wait(std::chrono::seconds(10)) == torva::WaitResult::signaled;
    std::printf("%s %s\n", set ? "set" : "timeout", name.c_str());
    std::fflush(stdout);
  }
  return 0;
}
