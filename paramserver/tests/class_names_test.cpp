// Class names that would make ParamServer load a library of a client's or a
// configuration file's choosing. Only the operator's command line may name
// a library by path; every other class name is letters, digits and "_".
#include <filesystem>
#include <string>
#include <vector>

#include "torva/testing.h"

#include "ers_protocol.h"
#include "server_fixture.h"

namespace {

using torva::testing::readFile;
using torva::testing::testClassPath;

class ClassNames : public ServerTest {
 protected:
  // The probe leaves "probe-loaded" in the server's base directory (this
  // test's directory) the moment it is loaded.
  bool probeLoaded() const { return std::filesystem::exists(dir_.file("probe-loaded")); }
  // Whether the server has the library file mapped now.
  bool mapped(const std::string& file) const {
    const std::string maps = readFile("/proc/" + std::to_string(server_.pid()) + "/maps");
    return maps.find("/" + file + "\n") != std::string::npos;
  }
};

TEST_F(ClassNames, APathFromAClientOrAFileLoadsNothing) {
  std::filesystem::create_directory(dir_.file("x"));
  std::filesystem::copy_file(testClassPath("ersTestProbe"), dir_.file("x/y.so"));
  const std::string base = std::filesystem::path(dir_.path()).filename().string();
  const std::vector<std::string> paths = {dir_.file("x/y.so"), testClassPath("ersTestProbe"), "../" + base + "/x/y.so",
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

// A class name is looked for in the system's own library folder only, never
// on the loader's search path: there it would reach libraries of the system
// (libz, libsqlite3, libmemusage, libpcprofile) or one that an account put on
// LD_LIBRARY_PATH, running their constructors although the class is then
// refused. The probe stands on that path as a stranger and as a class of the
// system's own.
TEST_F(ClassNames, AClassNameReachesNoLibraryOutsideTheSystemsFolder) {
  const std::string searched = dir_.file("searched");
  std::filesystem::create_directory(searched);
  for (const char* name : {"libstranger.so", "libersTestStore.so"})
    std::filesystem::copy_file(testClassPath("ersTestProbe"), searched + "/" + name);
  torva::testing::writeFile(configFile(), "reg.store ersTestStore\n");
  port_ = torva::testing::freeUdpPort();
  ASSERT_TRUE(startWith(server_, {std::to_string(port_), "crate1", configFile(), "ersTestConfig"},
                        {{"LD_LIBRARY_PATH", searched + ":" + torva::testing::testLibraryDir()}}));
  ers::Client c = client();
  for (const char* name : {"stranger", "z", "sqlite3", "memusage", "pcprofile"})
    EXPECT_EQ(c.define("client.r", name), ERS_ST_CLASS) << name;
  EXPECT_EQ(c.read("reg.store").status, 0);
  EXPECT_EQ(c.define("client.store", "ersTestStore"), 0);
  EXPECT_FALSE(probeLoaded());
  const std::string maps = readFile("/proc/" + std::to_string(server_.pid()) + "/maps");
  for (const std::string& library : {std::string("libz.so"), std::string("libsqlite3"), std::string("libmemusage"),
                                     std::string("libpcprofile"), searched})
    EXPECT_EQ(maps.find(library), std::string::npos) << library;
}

TEST_F(ClassNames, TheOperatorsCommandLineMayNameTheConfigurationLibraryByPath) {
  torva::testing::writeFile(configFile(), "reg.store ersTestStore\n");
  port_ = torva::testing::freeUdpPort();
  ASSERT_TRUE(startWith(server_, {std::to_string(port_), "crate1", configFile(), testClassPath("ersTestConfig")}));
  EXPECT_EQ(client().read("reg.store").status, 0);
}

// The class folder of the build that users run holds register classes only:
// a class name reaches neither the platform's other libraries (vxi would
// scan the crate again and make its NetVars) nor the test classes, and
// nothing of them is loaded.
TEST_F(ClassNames, TheBuildsClassFolderHoldsRegisterClassesOnly) {
  torva::testing::Broker broker;  // what vxi would need, were it loaded
  torva::testing::writeFile(configFile(), "");
  port_ = torva::testing::freeUdpPort();
  server_.start(torva::testing::binPath("ParamServer"),
                {std::to_string(port_), "crate1", configFile(), testClassPath("ersTestConfig")}, environment(false));
  ASSERT_TRUE(server_.waitForOutput("installed on port")) << server_.out() << server_.err();
  ers::Client c = client();
  struct Case {
    const char* name;
    bool mappedAnyway;  // linked by the server or by its configuration library
  } cases[] = {{"vxi", false},           {"m62", false},           {"xferlib", false},
               {"torvatape", false},     {"visa", false},          {"visa_stand_in", false},
               {"shmlib", false},        {"speclookup", false},    {"msglink", true},
               {"torvaplatform", true},  {"ersTestProbe", false},  {"ersTestStore", false},
               {"ersTestSizeOnly", false}, {"ersTestManyClasses", false}, {"ersTestTablesConfig", false},
               {"ersTestConfig", true}};
  for (const Case& k : cases) {
    EXPECT_EQ(c.define("client.r", k.name), ERS_ST_CLASS) << k.name;
    if (!k.mappedAnyway) {
      EXPECT_FALSE(mapped(torva::libraryFileName(k.name))) << k.name;
    }
  }
  EXPECT_FALSE(probeLoaded());
  EXPECT_EQ(server_.out().find("Starting resourceManager session"), std::string::npos) << server_.out();
  // A register class of the build's own loads (evtSignal drives no module).
  EXPECT_EQ(c.define("client.signal", "evtSignal"), 0);
  EXPECT_TRUE(mapped(torva::libraryFileName("evtSignal")));
}

// A library in the class folder that turns out to be no class (it lacks the
// entry points named after the class) is unloaded again.
TEST_F(ClassNames, ALibraryThatIsNoClassIsUnloadedAgain) {
  torva::testing::writeFile(configFile(), "");
  port_ = torva::testing::freeUdpPort();
  const std::string libraries = libraryFolderWith({{"notAClass", testClassPath("ersTestProbe")}});
  ASSERT_TRUE(startWith(server_, {std::to_string(port_), "crate1", configFile(), testClassPath("ersTestConfig")},
                        {{"LD_LIBRARY_PATH", libraries}}));
  EXPECT_EQ(client().define("client.r", "notAClass"), ERS_ST_CLASS);
  EXPECT_TRUE(probeLoaded());  // it was loaded to be looked at
  EXPECT_FALSE(mapped(torva::libraryFileName("ersTestProbe")));
}

}  // namespace
