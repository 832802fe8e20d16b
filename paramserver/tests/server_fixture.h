// Runs ParamServer as a child process in a namespace, base directory and
// message log of the test's own, with the test config library building its
// database from a file the test writes.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ers_client.h"
#include "torva/testing.h"

class ServerTest : public ::testing::Test {
 protected:
  std::string configFile() const { return dir_.file("crate.cfg"); }
  std::string messageLog() const { return torva::testing::readFile(dir_.file("messages.log")); }

  std::map<std::string, std::string> environment() const {
    return {{"TORVA_MSGLOG", dir_.file("messages.log")}, {"TORVABASE", dir_.path()}};
  }

  // Starts ParamServer with args and waits until it serves; false (with the
  // output reported) when it does not.
  bool startWith(torva::testing::ChildProcess& process, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& extraEnvironment = {}) {
    auto env = environment();
    env.insert(extraEnvironment.begin(), extraEnvironment.end());
    process.start(torva::testing::binPath("ParamServer"), args, env);
    if (process.waitForOutput("installed on port")) return true;
    ADD_FAILURE() << "ParamServer did not start:\n" << process.out() << process.err();
    return false;
  }

  // The usual server: a free port, resource "crate1", the given configuration.
  bool start(const std::string& configuration) {
    torva::testing::writeFile(configFile(), configuration);
    port_ = torva::testing::freeUdpPort();
    return startWith(server_, {std::to_string(port_), "crate1", configFile(), "ersTestConfig"});
  }

  ers::Client client(const std::string& resource = "crate1") const { return ers::Client(port_, resource); }

  torva::testing::ScopedNamespace namespace_;
  torva::testing::TempDir dir_;
  torva::testing::ChildProcess server_;
  int port_ = 0;
};
