// specserver as a program, in a namespace of its own with its object broker,
// reached through the client library.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sasclient.h"
#include "torva/testing.h"

// Gives each test a running server process and a connected client. SetUp picks a free UDP port,
// starts the program, waits for its ready line and connects; TearDown drops the client before it
// stops the server. After stopServer a test can call startServer with other arguments, and both
// runs use the same directory.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override { startServer(); }
  void TearDown() override {
    client_.reset();
    if (server_) server_->stop();
  }

  void startServer(std::vector<std::string> args = {}) {
    port_ = torva::testing::freeUdpPort();
    args.insert(args.begin(), "-p" + std::to_string(port_));
    server_ = std::make_unique<torva::testing::ChildProcess>();
    server_->start(torva::testing::binPath("specserver"), args,
                   {{"TORVABASE", dir_.path()}, {"TORVA_MSGLOG", dir_.file("messages")}});
    // A failed assertion leaves only this method, and client_ is then not yet renewed.
    ASSERT_TRUE(server_->waitForOutput("Spectrum Access Server Installed")) << server_->out() << server_->err();
    client_ = std::make_unique<sas::Client>(port_);
    ASSERT_TRUE(client_->connected()) << client_->lastError();
  }
  void stopServer() {
    client_.reset();
    EXPECT_EQ(server_->stop(), 0);
  }

  static std::vector<uint8_t> u32(std::vector<uint32_t> counts) {
    std::vector<uint8_t> bytes(counts.size() * 4);
    std::memcpy(bytes.data(), counts.data(), bytes.size());
    return bytes;
  }
  // Trailing bytes short of a whole count are dropped: 10 bytes give 2 counts.
  static std::vector<uint32_t> asU32(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> counts(bytes.size() / 4);
    std::memcpy(counts.data(), bytes.data(), counts.size() * 4);
    return counts;
  }
  std::string errorReport() {
    std::string text;
    client_->errorReport(text);
    return text;
  }

  // Declared first, so it is constructed before the broker and server and destroyed after them.
  torva::testing::ScopedNamespace namespace_;
  torva::testing::Broker broker_;
  torva::testing::TempDir dir_;
  std::unique_ptr<torva::testing::ChildProcess> server_;
  int port_ = 0;
  std::unique_ptr<sas::Client> client_;
};
