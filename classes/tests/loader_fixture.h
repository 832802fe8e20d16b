// What the program-loader tests share: a base directory and message log of
// the test's own, files written there, the lines logged, what was printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plugin_harness.h"
#include "torva/testing.h"

namespace torva::classes::testing {

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeBus().reset();
    ::setenv("TORVA_MSGLOG", dir_.file("messages.log").c_str(), 1);
    ::setenv("TORVABASE", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TORVA_MSGLOG");
    ::unsetenv("TORVABASE");
  }

  FakeBus& bus() { return fakeBus(); }

  // Writes a file in the test's directory and returns its path.
  std::string file(const std::string& name, const std::string& contents) {
    torva::testing::writeFile(dir_.file(name), contents);
    return dir_.file(name);
  }

  // The logged lines as "source<TAB>level<TAB>text".
  std::vector<std::string> logged() const {
    std::vector<std::string> lines;
    std::string all = torva::testing::readFile(dir_.file("messages.log"));
    for (std::size_t start = 0; start < all.size();) {
      std::size_t end = all.find('\n', start);
      lines.push_back(all.substr(start, end - start));
      start = end == std::string::npos ? all.size() : end + 1;
    }
    return lines;
  }

  bool loggedLine(const std::string& line) const {
    for (const std::string& l : logged())
      if (l == line) return true;
    return false;
  }

  // A rebuild of one register, its output captured: previous loads name
  // (through its -i by Init, or else by a write), then the bus record is
  // cleared and next's Init is handed previous. Next's Init result.
  int rebuild(Register& previous, Register& next, const std::string& name, bool byInit) {
    ::testing::internal::CaptureStdout();
    int loaded = byInit ? previous.init() : previous.write(name);
    bus().calls.clear();
    int result = next.init(&previous);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(loaded, 0) << name;
    return result;
  }

  // The calls that wrote, in order.
  std::vector<BusCall> writes() const {
    std::vector<BusCall> written;
    for (const BusCall& call : fakeBus().calls)
      if (call.routine.find("Write") != std::string::npos) written.push_back(call);
    return written;
  }

  torva::testing::TempDir dir_;
};

// Lines joined with a line end ("\n" or "\r\n") after each, the last one's
// left off when lastEnd is false.
inline std::string joinLines(const std::vector<std::string>& lines, const std::string& end,
                             bool lastEnd = true) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < lines.size() || lastEnd) text += end;
  }
  return text;
}

}  // namespace torva::classes::testing
