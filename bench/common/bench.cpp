#include "bench.h"

#include <cstdio>
#include <cstring>

namespace torva::bench {

bool smoke(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--smoke") == 0) return true;
  return false;
}

double seconds(const std::function<void(std::int64_t)>& body, std::int64_t iterations) {
  auto t0 = std::chrono::steady_clock::now();
  body(iterations);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void report(const std::string& what, double rate, const std::string& baselineName,
            double baselineRate, const std::string& unit) {
  std::printf("%-44s %12.0f %s   (baseline %s: %.0f %s; ratio %.3f)\n", what.c_str(), rate,
              unit.c_str(), baselineName.c_str(), baselineRate, unit.c_str(),
              baselineRate > 0 ? rate / baselineRate : 0.0);
  std::fflush(stdout);
}

}  // namespace torva::bench
