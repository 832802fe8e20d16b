// A spectrum store of the test's own: a current context with write
// permission, every spectrum deleted afterwards. DirectoryTest adds the
// object broker and an emptied spectrum directory, for spectra with counts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sas_directory.h"
#include "sas_error.h"
#include "sas_operations.h"
#include "sas_spectrum.h"
#include "torva/testing.h"

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = sasNewContext();
    context_->writePermission = true;
    sasUseContext(context_.get());
    sasClearError();
    sasDebugLevel = 0;
  }
  void TearDown() override {
    std::vector<std::string> names;
    for (const auto& node : sasSpectrumList()) names.push_back(node->name);
    for (const auto& name : names) sasDeleteSpectrum(name);
    sasUseContext(nullptr);
  }

  // A spectrum without counts, of the given ranges (bases 0).
  static int createPlain(const std::string& name, std::vector<int32_t> ranges) {
    return create(name, std::move(ranges), SAS_UNSET, SAS_UNSET);
  }
  static int create(const std::string& name, std::vector<int32_t> ranges, int32_t layout, int32_t type,
                    std::vector<int32_t> bases = {}) {
    sasAxisValues base = {}, range = {};
    for (std::size_t k = 0; k < ranges.size(); ++k) {
      range[k] = ranges[k];
      base[k] = k < bases.size() ? bases[k] : 0;
    }
    return sasCreateSpectrum(name, static_cast<uint32_t>(ranges.size()), base, range, layout, type, SAS_UNSET,
                             SAS_UNSET);
  }
  static const sasSpectrumHeader& header(const std::string& name) {
    const sasSpectrumNode* node = sasLookupSpectrum(name);
    if (!node) throw std::runtime_error("no spectrum " + name);
    return *node->header;
  }

  std::unique_ptr<sasContext> context_;
};

class DirectoryTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(sasInitSpecDirectory(), 0);
  }
  // The store keeps the directory's NetVars mapped for its program's life.
  void TearDown() override {
    StoreTest::TearDown();
    namespace_.clearObjectsThisProgramKeeps();
  }
  torva::testing::ScopedNamespace namespace_;
  torva::testing::Broker broker_;
};
