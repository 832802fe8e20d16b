// Class names that would make ParamServer load a library of a client's or a
// configuration file's choosing. Only the operator's command line may name
// a library by path; every other class name is letters, digits and "_".
#include <filesystem>
#include <string>
#include <vector>

#include "ers_protocol.h"
#include "server_fixture.h"

namespace {

using torva::testing::libPath;

class ClassNames : public ServerTest {
 protected:
  // The probe leaves "probe-loaded" in the server's base directory (this
  // test's directory) the moment it is loaded.
  bool probeLoaded() const { return std::filesystem::exists(dir_.file("probe-loaded")); }
};

TEST_F(ClassNames, APathFromAClientOrAFileLoadsNothing) {
  std::filesystem::create_directory(dir_.file("x"));
  std::filesystem::copy_file(libPath("ersTestProbe"), dir_.file("x/y.so"));
  const std::string base = std::filesystem::path(dir_.path()).filename().string();
  const std::vector<std::string> paths = {dir_.file("x/y.so"), libPath("ersTestProbe"), "../" + base + "/x/y.so",
                                          "x/y.so", "./x/y.so"};
  std::string configuration = "reg.store ersTestStore\n";
  for (std::size_t i = 0; i < paths.size(); ++i) configuration += "file.r" + std::to_string(i) + " " + paths[i] + "\n";
  ASSERT_TRUE(start(configuration));
  ers::Client c = client();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(c.read("file.r" + std::to_string(i)).status, ERS_ST_NOREGISTER) << paths[i];
    EXPECT_EQ(c.define("client.r", paths[i]), ERS_ST_CLASS) << paths[i];
  }
  for (const char* name : {"ersTestProbe.so", "ersTest Probe", "ersTestProbe\n", ""})
    EXPECT_EQ(c.define("client.r", name), ERS_ST_CLASS) << name;
  EXPECT_FALSE(probeLoaded());
  EXPECT_EQ(c.read("reg.store").status, 0);
  // By its class name the same library loads.
  EXPECT_EQ(c.define("client.probe", "ersTestProbe"), 0);
  EXPECT_TRUE(probeLoaded());
}

TEST_F(ClassNames, TheOperatorsCommandLineMayNameTheConfigurationLibraryByPath) {
  torva::testing::writeFile(configFile(), "reg.store ersTestStore\n");
  port_ = torva::testing::freeUdpPort();
  ASSERT_TRUE(startWith(server_, {std::to_string(port_), "crate1", configFile(), libPath("ersTestConfig")}));
  EXPECT_EQ(client().read("reg.store").status, 0);
}

}  // namespace
