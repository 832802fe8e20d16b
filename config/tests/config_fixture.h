// The fixture of the configuration class's unit tests: a fresh recording
// world, vxi's ContinueRegardless off, no file on the command line, and
// helpers that run the class with its standard output captured.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "ers.h"
#include "recording_fakes.h"
#include "torva/testing.h"

ERS_DECLARE_CLASS(config);

namespace torva::config::testing {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // What body printed on standard output.
  static std::string printed(const std::function<void()>& body);

  // Writes text to a file of the test's directory and returns its path.
  std::string configFile(const std::string& text, const std::string& name = "crate.cfg");
  // Writes text to a file and writes its path into the "config" register,
  // as a client's write does; the Write's result, and what it printed.
  int readConfig(const std::string& text, std::string* output = nullptr);

  // A card of the crate in a slot.
  static void plug(int slot, int model, int manufacturer, std::optional<int> serial = std::nullopt);

  torva::testing::TempDir dir;

 private:
  std::filesystem::path previousDirectory_;
};

// Runs one of the exported module builders on a name buffer of the size
// they take; the builder's result, and the name it left.
int buildExported(int (*builder)(char*, int), const std::string& name, int slot, std::string* left = nullptr);

}  // namespace torva::config::testing
