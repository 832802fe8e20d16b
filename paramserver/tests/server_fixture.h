// Runs ParamServer as a child process in a namespace, base directory and
// message log of the test's own, with the test config library building its
// database from a file the test writes. Its class names reach the test
// classes (ersTestStore ...), not the build's register classes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ers_client.h"
#include "torva/library.h"
#include "torva/testing.h"

class ServerTest : public ::testing::Test {
 protected:
  // Stopped as an operator stops it, which must leave nothing in the namespace.
  ~ServerTest() override { server_.stop(); }

  std::string configFile() const { return dir_.file("crate.cfg"); }
  std::string messageLog() const { return torva::testing::readFile(dir_.file("messages.log")); }

  // The server's environment; with the test classes its class folder is
  // theirs (torva::testing::testLibraryDir), else the build's own.
  std::map<std::string, std::string> environment(bool testClasses = true) const {
    std::map<std::string, std::string> env = {{"TORVA_MSGLOG", dir_.file("messages.log")}, {"TORVABASE", dir_.path()}};
    if (testClasses) env["LD_LIBRARY_PATH"] = torva::testing::testLibraryDir();
    return env;
  }

  // Starts ParamServer with args and waits until it serves; false (with the
  // output reported) when it does not.
  bool startWith(torva::testing::ChildProcess& process, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& extraEnvironment = {}) {
    auto env = environment();
    for (const auto& [name, value] : extraEnvironment) env[name] = value;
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

  // A folder of the test's own that stands in for lib/ as the test classes'
  // does: a link to the platform library and, in its class folder, a link
  // lib<name>.so to the file given for each name. For LD_LIBRARY_PATH.
  std::string libraryFolderWith(const std::map<std::string, std::string>& classes) const {
    const std::string folder = dir_.file("lib"), classFolder = torva::testing::classFolderOf(folder);
    std::filesystem::create_directories(classFolder);
    std::filesystem::create_symlink(torva::testing::libPath("torvaplatform"),
                                    folder + "/" + torva::libraryFileName("torvaplatform"));
    for (const auto& [name, file] : classes)
      std::filesystem::create_symlink(file, classFolder + "/" + torva::libraryFileName(name));
    return folder;
  }

  torva::testing::ScopedNamespace namespace_;
  torva::testing::TempDir dir_;
  torva::testing::ChildProcess server_;
  int port_ = 0;
};
