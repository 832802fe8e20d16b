// Runs the register database inside the test process with the test class
// libraries, starting every test from an empty database and class table.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "classes.h"
#include "database.h"
#include "ers.h"
#include "plugins/test_store.h"

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  static void reset() {
    ersSetConfigTable(nullptr);
    ersDbUpdate();  // empties the next database
    ersClassReset();
  }

  // Adds a register to the next database, with attributes when given.
  static int add(const std::string& name, const std::string& classSpec, const std::string& attributes = "") {
    int index = ersNbAdd(name.c_str(), classSpec.c_str());
    if (index >= 0 && !attributes.empty()) {
      EXPECT_EQ(ersRegNewAttr(index, attributes.data(), static_cast<int>(attributes.size())), 0);
    }
    return index;
  }

  static ersTestStoreRecord& store(const std::string& name) {
    ersRegister* reg = ersDbRegister(ersDbFind(name.c_str()));
    EXPECT_NE(reg, nullptr) << name;
    return *reinterpret_cast<ersTestStoreRecord*>(reg->data.get());
  }

  static std::string read(const std::string& name) {
    char buf[ERS_VALUE_BUFFER];
    int length = ersRegRead(ersDbFind(name.c_str()), buf);
    return length < 0 ? "<failed>" : std::string(buf, length);
  }

  static int write(const std::string& name, const std::string& value) {
    return ersRegWrite(ersDbFind(name.c_str()), value.data(), static_cast<int>(value.size()));
  }
};
