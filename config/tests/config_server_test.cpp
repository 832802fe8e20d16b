// ParamServer with the configuration class on the example crate: the
// database it builds, register access down to the simulated modules, and
// reconfiguration by writing the "config" register.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ers.h"
#include "ers_client.h"
#include "torva/entry_swapper.h"
#include "torva/testing.h"

namespace {

using torva::testing::readFile;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class ConfigServer : public ::testing::Test {
 protected:
  // Stopped as an operator stops it, which must leave nothing in the namespace.
  ~ConfigServer() override { server_.stop(); }

  // The example crate and its configuration, unless a test has its own.
  virtual std::string crate() { return TORVA_EXAMPLES_DIR "/crate"; }
  virtual std::string configuration() { return readFile(TORVA_EXAMPLES_DIR "/crate.cfg"); }

  void SetUp() override {
    torva::testing::writeFile(base_.file("crate.cfg"), configuration());
    port_ = torva::testing::freeUdpPort();
    server_.start(torva::testing::binPath("ParamServer"), {std::to_string(port_), "crate1", "crate.cfg"},
                  {{"TORVA_CRATE", crate()},
                   {"TORVABASE", base_.path()},
                   {"TORVA_VISA_JOURNAL", journal()},
                   {"TORVA_MSGLOG", base_.file("messages")}});
    ASSERT_TRUE(server_.waitForOutput("installed on port")) << server_.out() << server_.err();
  }

  ers::Client client() { return ers::Client(port_, "crate1"); }
  std::string journal() const { return base_.file("journal"); }
  std::vector<std::string> names() {
    ers::Client c = client();
    ers::Page all = c.listAll("*");
    EXPECT_EQ(all.status, 0);
    std::vector<std::string> found;
    for (const ers::Entry& e : all.entries) found.push_back(e.name);
    return found;
  }
  std::string value(const std::string& name) {
    ers::Reply r = client().read(name);
    EXPECT_EQ(r.status, 0) << name;
    return r.value;
  }
  // Journal lines written since `from` lines that mention text.
  std::vector<std::string> busAccesses(std::size_t from, const std::string& text) {
    std::vector<std::string> all = lines(readFile(journal())), found;
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].find(text) != std::string::npos) found.push_back(all[i]);
    return found;
  }

  torva::testing::ScopedNamespace ns_;
  torva::testing::Broker broker_;
  torva::testing::TempDir base_;
  torva::testing::ChildProcess server_;
  int port_ = 0;
};

TEST_F(ConfigServer, BuildsTheDatabaseOfTheExampleCrate) {
  EXPECT_EQ(names(), lines(readFile(TORVA_CONFIG_GOLDEN)));
  const std::string out = server_.out();
  const std::string checks =
      "VXI card in slot 1 is a SlotOne module\n"
      "VXI card in slot 2 is a Ge module\n"
      "VXI card in slot 3 is a BGO module\n"
      "VXI card in slot 4 is an Icare module\n"
      "VXI card in slot 5 is an QDC6414V module\n"
      "VXI card in slot 6 is a Clover module\n"
      "ERS: 26 registers refused by the parameter server (generic 1, kOutside 25)\n"
      "ERS: registers added - now updating and initialising\n"
      "ERS: database updated and registers initialised\n";
  EXPECT_NE(out.find(checks), std::string::npos) << out;
  const std::string logged = readFile(base_.file("messages"));
  EXPECT_NE(logged.find("8\t3\tVXI card in slot 2 is a Ge module\n"), std::string::npos);
  EXPECT_NE(logged.find("5\t3\tRegisters configured using crate.cfg\n"), std::string::npos);
  EXPECT_EQ(value("config"), "crate.cfg");
}

TEST_F(ConfigServer, RegistersReachTheSimulatedModules) {
  const std::size_t before = lines(readFile(journal())).size();
  ers::Client c = client();
  // Bit 2 at offset 0x20 of channel 1 of the Germanium card (A24 window at 0x200000).
  ASSERT_EQ(c.write("Ge21.TFAGain", "0"), 0);
  EXPECT_EQ(value("Ge21.TFAGain"), "0");
  EXPECT_EQ(busAccesses(before, "viOut16 space=2 address=0x200120 count=1 data=0x0 ").size(), 1u);
  // The card in the highest slot with a last-card flag is the Clover's.
  EXPECT_EQ(value("Clover1.LastCard"), "1");
  EXPECT_EQ(value("G#0102.LastCard"), "0");
  // A detector's alias writes its module's register (bit 0 beside the
  // pile-up rejection bit 1 that the module's Init set).
  ASSERT_EQ(c.write("Ge21.LastCard", "1"), 0);
  EXPECT_EQ(value("G#0102.LastCard"), "1");
  EXPECT_EQ(busAccesses(before, "viOut16 space=2 address=0x200038 count=1 data=0x3 ").size(), 1u);
  // Channel 13's enable is bit 5 of the QDC's second mask word (A32 window
  // at 0x10000), which Init set to 0xff.
  ASSERT_EQ(c.write("QDC6414V1.c13.Enable", "0"), 0);
  EXPECT_EQ(busAccesses(before, "viOut16 space=3 address=0x10804 count=1 data=0xdf ").size(), 1u);
}

TEST_F(ConfigServer, NewFileRebuildsTheDatabaseAndKeepsTheShadowsOfRegistersThatStay) {
  ers::Client c = client();
  ASSERT_EQ(c.write("Ge21.CFD.Delay", "50ns"), 0);  // write-only: Read answers from the shadow
  const std::string written = value("Ge21.CFD.Delay");
  ASSERT_NE(written, "100ns");  // its initial value
  torva::testing::writeFile(base_.file("smaller.cfg"), "module Ge1 slot 2 detector Ge21 channel 1\n");
  const std::size_t before = lines(readFile(journal())).size();

  ASSERT_EQ(c.write("config", "smaller.cfg"), 0);
  EXPECT_EQ(value("config"), "smaller.cfg");
  EXPECT_EQ(names().size(), 1 + 25 + 62u);
  EXPECT_EQ(c.read("B#002a.LastCard").status, ERS_E_NOREGISTER & 0xFFFF);
  EXPECT_EQ(value("Ge21.CFD.Delay"), written);
  // Taken over at Init without touching the module (offset 0x02 of channel 1).
  EXPECT_TRUE(busAccesses(before, "address=0x200102 ").empty());
}

// A rebuild that adds a detector to a module that stays makes new aliases of
// every module register; none of them may initialise the old registers again
// (re-writing their template values over what a client wrote).
TEST_F(ConfigServer, AddingADetectorKeepsWhatClientsWroteToItsModule) {
  ers::Client c = client();
  torva::testing::writeFile(base_.file("one.cfg"), "module Ge1 slot 2 detector Ge21 channel 1\n");
  torva::testing::writeFile(base_.file("two.cfg"),
                            "module Ge1 slot 2 detector Ge21 channel 1 detector Ge22 channel 2\n");
  ASSERT_EQ(c.write("config", "one.cfg"), 0);
  struct Written {
    const char* name;
    const char* value;
    const char* address;  // in the card's A24 window at 0x200000
    std::string shown = {};
    std::string busWrite = {};
  };
  Written written[] = {
      {"G#0102.Watchdog", "10us", "address=0x200006 "},  // write-only: Read answers the shadow
      {"G#0102.FTSample", "1us", "address=0x200002 "},
      {"G#0102.ConFenetres", "1", "address=0x200036 "},
      {"G#0102.TestGen.Attn", "1", "address=0x20003a "},
  };
  for (Written& w : written) {
    ASSERT_EQ(c.write(w.name, w.value), 0) << w.name;
    w.shown = value(w.name);
    std::vector<std::string> writes = busAccesses(0, "viOut16 space=2 " + std::string(w.address));
    ASSERT_FALSE(writes.empty()) << w.name;
    w.busWrite = writes.back();
  }
  const std::size_t before = lines(readFile(journal())).size();

  ASSERT_EQ(c.write("config", "two.cfg"), 0);
  ASSERT_EQ(c.read("Ge22.Watchdog").status, 0);
  for (const Written& w : written) {
    EXPECT_EQ(value(w.name), w.shown) << w.name;
    EXPECT_TRUE(busAccesses(before, "viOut16 space=2 " + std::string(w.address)).empty()) << w.name;
    EXPECT_EQ(busAccesses(0, "viOut16 space=2 " + std::string(w.address)).back(), w.busWrite) << w.name;
  }
}

// A Saphir card and a CsI card, whose last-card flags are rows completed
// from their neighbours.
class LastCardServer : public ConfigServer {
 protected:
  std::string crate() override {
    torva::testing::writeFile(base_.file("crate"),
                              "resource vxi0\n"
                              "card 5 manufacturer=0xF5A model=0x920 space=A24 size=64K base=0x500000\n"
                              "card 7 manufacturer=0xF5A model=0x950 space=A24 size=64K base=0x700000\n");
    return base_.file("crate");
  }
  std::string configuration() override { return "module Saphir5 slot 5\n"; }

  std::vector<std::string> markedLast() {
    std::vector<std::string> marked;
    for (const ers::Entry& e : client().readAll("*.LastCard").entries)
      if (e.value == "1") marked.push_back(e.name);
    return marked;
  }
};

TEST_F(LastCardServer, ARebuildLeavesOneCardMarkedLast) {
  EXPECT_EQ(markedLast(), std::vector<std::string>{"Saphir5.LastCard"});
  torva::testing::writeFile(base_.file("two.cfg"), "module Saphir5 slot 5 module CsI7 slot 7\n");
  ASSERT_EQ(client().write("config", "two.cfg"), 0);
  EXPECT_EQ(markedLast(), std::vector<std::string>{"CsI7.LastCard"});
  ASSERT_EQ(client().write("config", "crate.cfg"), 0);
  EXPECT_EQ(markedLast(), std::vector<std::string>{"Saphir5.LastCard"});
}

TEST_F(ConfigServer, FileThatCannotBeReadLeavesTheDatabaseAsItWas) {
  ers::Client c = client();
  EXPECT_EQ(c.write("config", "nothere.cfg"), ERS_E_CONFIGFILE & 0xFFFF);
  EXPECT_EQ(value("config"), "crate.cfg");
  EXPECT_EQ(names(), lines(readFile(TORVA_CONFIG_GOLDEN)));
  EXPECT_TRUE(server_.waitForOutput("ERS: Unable to access config file nothere.cfg (No such file or directory)\n"));
}

// Both entries name their registers from the card's serial number.
TEST_F(ConfigServer, FileThatGivesARegisterNameTwiceIsReported) {
  torva::testing::writeFile(base_.file("twice.cfg"), "module Ge1 slot 2 module Ge2 slot 2\n");
  ers::Client c = client();
  ASSERT_EQ(c.write("config", "twice.cfg"), 0);
  EXPECT_TRUE(server_.waitForOutput("ERS: register names given twice in twice.cfg - one register of each name kept\n"))
      << server_.out();
  EXPECT_EQ(names().size(), 1 + 25u);
}

// A path written over the network never reaches a file outside the base
// directory, however it is spelt; inside it, an absolute path is fine.
TEST_F(ConfigServer, ClientPathsStayInTheBaseDirectory) {
  const std::string small = "module Ge1 slot 2 detector Ge21 channel 1\n";
  torva::testing::TempDir outside;
  torva::testing::writeFile(outside.file("elsewhere.cfg"), small);
  ASSERT_EQ(::symlink(outside.file("elsewhere.cfg").c_str(), base_.file("link.cfg").c_str()), 0);
  std::filesystem::create_directory(base_.file("sub"));
  const std::string escape =
      "sub/../../" + std::filesystem::path(outside.path()).filename().string() + "/elsewhere.cfg";
  ers::Client c = client();
  for (const std::string& path : {outside.file("elsewhere.cfg"), escape, std::string("link.cfg")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(c.write("config", path.c_str()), ERS_E_CONFIGFILE & 0xFFFF);
    EXPECT_EQ(value("config"), "crate.cfg");
  }
  EXPECT_EQ(names(), lines(readFile(TORVA_CONFIG_GOLDEN)));

  torva::testing::writeFile(base_.file("sub/inside.cfg"), small);
  EXPECT_EQ(c.write("config", base_.file("sub/inside.cfg").c_str()), 0);
  EXPECT_EQ(value("config"), base_.file("sub/inside.cfg"));
}

// A client writes the same name again and again while another program swaps
// it, atomically, with a link to a configuration outside the base: the
// database is never built from the outside file, and writes that find the
// file inside succeed.
TEST_F(ConfigServer, ALinkSwappedInNeverBuildsFromAFileOutsideTheBase) {
  torva::testing::TempDir outside;
  torva::testing::writeFile(outside.file("elsewhere.cfg"), "module Ge1 slot 2 detector Ge21 channel 1\n");
  const std::string entry = base_.file("swap.cfg"), link = base_.file("swap.lnk");
  torva::testing::writeFile(entry, "module QDC6414V1 slot 5\n");
  ASSERT_EQ(::symlink(outside.file("elsewhere.cfg").c_str(), link.c_str()), 0);
  ers::Client c = client();
  ASSERT_EQ(c.write("config", "swap.cfg"), 0);
  const int noRegister = ERS_E_NOREGISTER & 0xFFFF;
  ASSERT_EQ(c.read("Ge21.TFAGain").status, noRegister);
  int fromOutside = 0;
  const torva::testing::SwappedAnswers answers =
      torva::testing::askWhileSwapped(link, entry, 300, ERS_E_CONFIGFILE & 0xFFFF, [&] {
        const int status = c.write("config", "swap.cfg");
        if (c.read("Ge21.TFAGain").status != noRegister) ++fromOutside;
        return status;
      });
  EXPECT_EQ(answers.others, std::vector<int>{});
  EXPECT_EQ(fromOutside, 0) << answers.succeeded << " built, " << answers.refused << " refused";
  EXPECT_GT(answers.succeeded, 0u) << answers.refused << " refused";
}

}  // namespace
