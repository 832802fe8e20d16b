// Shared by the benchmarks: timing, the --smoke switch, a line that puts a
// measured rate beside its baseline, and the object broker.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace torva::bench {

// True when the program was started with --smoke: run briefly, figures are
// only a sign of life.
bool smoke(int argc, char** argv);

// Runs body(iterations) once and returns the seconds it took.
double seconds(const std::function<void(std::int64_t)>& body, std::int64_t iterations);

// Prints "<what>: <rate> <unit>  (baseline <name>: <rate> <unit>, ratio x)".
void report(const std::string& what, double rate, const std::string& baselineName,
            double baselineRate, const std::string& unit);

// The object broker for a benchmark's NetVars: the one already serving the
// namespace, or one started here and stopped when this object goes or the
// program exits. Ends the program with a message when no broker comes up.
class Broker {
 public:
  Broker();
  ~Broker();
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;
};

}  // namespace torva::bench
