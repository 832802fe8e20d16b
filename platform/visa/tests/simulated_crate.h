// A fixture that writes a crate file, points TORVA_CRATE at it and opens a
// fresh session on it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "torva/testing.h"
#include "torva/visa.h"
#include "torva/visa_simulator.h"

class SimulatedCrate : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("TORVA_CRATE");
    unsetenv("TORVA_VISA_JOURNAL");
    unsetenv("TORVA_VISA_LIBRARY");
    torva::visa::restart();
  }

  // Status of opening "<resource>::memacc" on a crate with this text.
  VisaStatus open(const std::string& crate, const std::string& resource = "vxi0") {
    std::string file = dir.file("crate");
    torva::testing::writeFile(file, crate);
    setenv("TORVA_CRATE", file.c_str(), 1);
    torva::visa::restart();
    VisaStatus st = viOpenDefaultRM(&rm);
    if (st < 0) return st;
    return viOpen(rm, (resource + "::memacc").c_str(), 0, 0, &session);
  }

  torva::testing::TempDir dir;
  VisaSession rm = 0;
  VisaSession session = 0;
};

