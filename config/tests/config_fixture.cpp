/*
 * Gives a test a fresh fake world and a directory of its own, and drives the configuration code in
 * two ways. readConfig passes a file's path to configWrite, after which the registers are live;
 * buildExported calls one builder, which leaves them pending. The environment and working
 * directory that SetUp changes belong to the whole process, so TearDown must put them back.
 */
#include "config_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "ers.h"
#include "torva/config.h"
#include "vxi.h"

namespace torva::config::testing {

void ConfigTest::SetUp() {
  world() = FakeWorld{};
  ContinueRegardless = 0;
  ersConfig = nullptr;
  // The test's directory stands for the server's base directory (and its
  // working directory), where the files that clients name must lie.
  ::setenv("TORVABASE", dir.path().c_str(), 1);
  previousDirectory_ = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
}

void ConfigTest::TearDown() {
  ersConfig = nullptr;
  ::unsetenv("TORVABASE");
  // Runs before the dir member is destroyed, so the process has left the directory by then.
  std::filesystem::current_path(previousDirectory_);
}

std::string ConfigTest::printed(const std::function<void()>& body) {
  ::testing::internal::CaptureStdout();
  body();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

std::string ConfigTest::configFile(const std::string& text, const std::string& name) {
  std::string path = dir.file(name);
  torva::testing::writeFile(path, text);
  return path;
}

int ConfigTest::readConfig(const std::string& text, std::string* output) {
  std::string path = configFile(text);
  int result = -2;
  std::string out = printed([&] { result = configWrite(nullptr, path.data(), static_cast<int>(path.size())); });
  if (output) *output = out;
  return result;
}

void ConfigTest::plug(int slot, int model, int manufacturer, std::optional<int> serial) {
  world().crate[slot] = {model, manufacturer, serial};
}

int buildExported(int (*builder)(char*, int), const std::string& name, int slot, std::string* left) {
  std::vector<char> buffer(ERS_CONFIG_NAME_SIZE, '\0');
  // Copying at most size - 1 bytes into the zeroed buffer keeps the name terminated even when it
  // is cut.
  std::memcpy(buffer.data(), name.c_str(), std::min(name.size(), buffer.size() - 1));
  int result = builder(buffer.data(), slot);
  if (left) *left = buffer.data();
  return result;
}

}  // namespace torva::config::testing
