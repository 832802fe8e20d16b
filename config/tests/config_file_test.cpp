// Reading a configuration file through the "config" register: the calls
// into ParamServer, the messages, the last-card mark, refused registers,
// and the failures that must leave everything as it was.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "config_fixture.h"
#include "torva/config.h"

namespace torva::config::testing {
namespace {

std::string readBack() {
  char buf[ERS_VALUE_BUFFER];
  int n = configRead(nullptr, buf);
  return n < 0 ? "<failed>" : std::string(buf, n);
}

const std::vector<std::string> kRebuild{"ersDbUpdate", "ersDbSort", "ersDbDefine config config"};

TEST_F(ConfigTest, FileRebuildsTheDatabaseAndReportsIt) {
  plug(2, 0x110, 0xF5A);
  world().missingClasses.clear();
  std::string out;
  ASSERT_EQ(readConfig("module Ge1 slot 2", &out), 0);
  EXPECT_EQ(world().databaseCalls, kRebuild);
  EXPECT_EQ(world().live.size(), 25u);
  EXPECT_EQ(out,
            "VXI card in slot 2 is a Ge module\n"
            "ERS: registers added - now updating and initialising\n"
            "ERS: database updated and registers initialised\n");
  const std::string path = dir.file("crate.cfg");
  EXPECT_EQ(world().logged.back(), (Logged{5, 3, "Registers configured using " + path}));
  EXPECT_EQ(readBack(), path);
}

TEST_F(ConfigTest, FileWithoutTokensLeavesOnlyTheConfigRegister) {
  ASSERT_EQ(readConfig(""), 0);
  EXPECT_TRUE(world().live.empty());
  EXPECT_EQ(world().databaseCalls, kRebuild);
}

struct UnreadableCase {
  const char* label;
  // The path to write, made in the test's directory.
  std::string (*make)(const torva::testing::TempDir& dir);
  const char* reason;  // as the message gives it; null: outside the base
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.label; }

class UnreadablePath : public ConfigTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadablePath, ChangesNothing) {
  ASSERT_EQ(readConfig("module Crate slot 0"), 0);
  const std::string before = readBack();
  world().databaseCalls.clear();
  world().logged.clear();
  const std::string path = GetParam().make(dir);
  int result = 0;
  errno = 0;
  std::string out = printed([&] { result = configWrite(nullptr, path.data(), static_cast<int>(path.size())); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(errno, ERS_E_CONFIGFILE);
  const std::string reason = GetParam().reason ? GetParam().reason
                                               : "outside the base directory " +
                                                     std::filesystem::canonical(dir.path()).string();
  EXPECT_EQ(out, "ERS: Unable to access config file " + path + " (" + reason + ")\n");
  EXPECT_TRUE(world().databaseCalls.empty());
  EXPECT_TRUE(world().pending.empty());
  EXPECT_EQ(readBack(), before);
}

// A pipe would block the server until a writer came, and /dev/zero never
// ends: only a regular file in the base directory is read.
const UnreadableCase kUnreadableCases[] = {
    {"missing", [](const torva::testing::TempDir& d) { return d.file("missing.cfg"); }, "No such file or directory"},
    {"directory", [](const torva::testing::TempDir& d) { return d.path(); }, "a directory, not a regular file"},
    {"pipe",
     [](const torva::testing::TempDir& d) {
       std::string path = d.file("pipe.cfg");
       if (::mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path;
       return path;
     },
     "not a regular file"},
    {"endless_device", [](const torva::testing::TempDir&) { return std::string("/dev/zero"); }, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Paths, UnreadablePath, ::testing::ValuesIn(kUnreadableCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ConfigTest, InitReadsTheCommandLineFile) {
  const std::string path = configFile("module Crate slot 0");
  ersConfig = path.c_str();
  std::string out = printed([] { EXPECT_EQ(configInit(nullptr, nullptr), 0); });
  EXPECT_FALSE(world().live.empty());
  EXPECT_EQ(readBack(), path);
}

// Also before any file was read (in a test process of its own, as ctest
// runs each case), when the class has no path to give.
TEST_F(ConfigTest, InitWithoutACommandLineFileFailsCleanly) {
  const std::string before = readBack();
  std::string out = printed([] { EXPECT_EQ(configInit(nullptr, nullptr), -1); });
  EXPECT_EQ(out, "ERS: Unable to access config file (none given)\n");
  EXPECT_EQ(readBack(), before);
}

TEST_F(ConfigTest, WritingAnEmptyPathReadsTheCommandLineFileAgain) {
  const std::string path = configFile("module Crate slot 0", "start.cfg");
  ersConfig = path.c_str();
  ASSERT_EQ(readConfig("module Other slot 0"), 0);
  printed([] { EXPECT_EQ(configWrite(nullptr, "", 0), 0); });
  EXPECT_TRUE(world().find("Crate.VXI.ManID", true));
  EXPECT_FALSE(world().find("Other.VXI.ManID", true));
  EXPECT_EQ(readBack(), "");
}

// A value longer than a reply can carry is refused rather than cut.
TEST_F(ConfigTest, PathLongerThanAReplyIsNotReadBackCut) {
  std::string path = dir.path();
  while (path.size() <= ERS_MAX_TEXT) {
    path += "/" + std::string(200, 'd');
    std::filesystem::create_directory(path);
  }
  path += "/crate.cfg";
  torva::testing::writeFile(path, "");
  ersConfig = path.c_str();
  printed([] { EXPECT_EQ(configInit(nullptr, nullptr), 0); });
  char buf[ERS_VALUE_BUFFER];
  EXPECT_EQ(configRead(nullptr, buf), -1);
}

TEST_F(ConfigTest, WriteOfANegativeLengthIsRefused) {
  EXPECT_EQ(configWrite(nullptr, "x", -1), -1);
  EXPECT_EQ(configWrite(nullptr, nullptr, 3), -1);
  EXPECT_TRUE(world().databaseCalls.empty());
}

// A class Init that writes the "config" register while the database is
// being rebuilt must not start a second read inside the first.
TEST_F(ConfigTest, ReadFromInsideAReadIsRefused) {
  const std::string other = configFile("module Inner slot 0", "inner.cfg");
  int inner = 0;
  world().duringUpdate = [&] { inner = configWrite(nullptr, other.data(), static_cast<int>(other.size())); };
  std::string out;
  ASSERT_EQ(readConfig("module Outer slot 0", &out), 0);
  EXPECT_EQ(inner, -1);
  EXPECT_NE(out.find("ERS: a configuration read is already running"), std::string::npos);
  EXPECT_TRUE(world().find("Outer.VXI.ManID", true));
  EXPECT_FALSE(world().find("Inner.VXI.ManID", true));
  EXPECT_EQ(readBack(), dir.file("crate.cfg"));
}

TEST_F(ConfigTest, RefusedRegistersAndTextsAreSummedUpInOneLine) {
  world().refusingClasses = {"kWord16"};
  std::string out;
  ASSERT_EQ(readConfig("module Crate slot 0", &out), 0);
  const std::string line =
      "ERS: 25 registers refused by the parameter server (kOutside 25); "
      "13 attribute texts refused by their classes (first: Crate.VXI.ManID)";
  EXPECT_NE(out.find(line + "\n"), std::string::npos) << out;
  EXPECT_NE(std::find(world().logged.begin(), world().logged.end(), Logged{8, 4, line}), world().logged.end());
}

TEST_F(ConfigTest, NothingRefusedNoSummary) {
  world().missingClasses.clear();
  std::string out;
  ASSERT_EQ(readConfig("module Crate slot 0", &out), 0);
  EXPECT_EQ(out.find("refused"), std::string::npos) << out;
}

TEST_F(ConfigTest, OutOfMemoryWhileBuildingFailsWithAMessage) {
  ASSERT_EQ(readConfig("module Crate slot 0"), 0);
  const std::string before = readBack();
  world().outOfMemory = true;
  std::string out;
  EXPECT_EQ(readConfig("module Other slot 0", &out), -1);
  EXPECT_NE(out.find("ERS: out of memory while reading the configuration\n"), std::string::npos) << out;
  EXPECT_EQ(readBack(), before);
  // The failed read is over: the next one runs.
  world().outOfMemory = false;
  EXPECT_EQ(readConfig("module Other slot 0"), 0);
}

struct TwiceCase {
  const char* label;
  const char* file;
  bool namesGivenTwice;
};

void PrintTo(const TwiceCase& c, std::ostream* os) { *os << c.label; }

class NamesGivenTwice : public ConfigTest, public ::testing::WithParamInterface<TwiceCase> {};

// The sort keeps one register of each name; the file that gave a name twice
// is reported, not taken as configured in full.
TEST_P(NamesGivenTwice, AreReported) {
  const TwiceCase& c = GetParam();
  plug(2, 0x110, 0xF5A);
  plug(3, 0x110, 0xF5A);
  world().missingClasses.clear();
  std::string out;
  ASSERT_EQ(readConfig(c.file, &out), 0);
  const std::string line =
      "ERS: register names given twice in " + dir.file("crate.cfg") + " - one register of each name kept";
  EXPECT_EQ(out.find(line + "\n") != std::string::npos, c.namesGivenTwice) << out;
  const auto& logged = world().logged;
  EXPECT_EQ(std::find(logged.begin(), logged.end(), Logged{8, 4, line}) != logged.end(), c.namesGivenTwice);
  std::set<std::string> names;
  for (const FakeRegister& reg : world().live) EXPECT_TRUE(names.insert(reg.name).second) << reg.name;
  EXPECT_EQ(world().databaseCalls, kRebuild);
}

const TwiceCase kTwiceCases[] = {
    {"two_modules_of_one_name", "module Ge1 slot 2 module Ge1 slot 3", true},
    {"detector_named_like_its_module", "module Ge1 slot 2 detector Ge1 channel 1", true},
    {"two_detectors_of_one_name", "module Ge1 slot 2 detector D1 channel 1 detector D1 channel 2", true},
    {"every_name_once", "module Ge1 slot 2 detector D1 channel 1 module Ge2 slot 3 detector D2 channel 1", false},
};

INSTANTIATE_TEST_SUITE_P(Files, NamesGivenTwice, ::testing::ValuesIn(kTwiceCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Without the "config" register no client could read another file: the
// read that rebuilt the database without it says so and fails.
TEST_F(ConfigTest, ConfigRegisterThatCannotBeDefinedAgainFailsTheRead) {
  ASSERT_EQ(readConfig("module Crate slot 0"), 0);
  const std::string before = readBack();
  world().liveDatabaseFull = true;
  const std::string line = "ERS: the config register could not be defined again - the configuration cannot be changed";
  std::string out;
  EXPECT_EQ(readConfig("module Other slot 0", &out), -1);
  EXPECT_NE(out.find(line + "\n"), std::string::npos) << out;
  EXPECT_NE(std::find(world().logged.begin(), world().logged.end(), Logged{8, 5, line}), world().logged.end());
  EXPECT_EQ(readBack(), before);

  const std::string path = configFile("module Crate slot 0", "start.cfg");
  ersConfig = path.c_str();
  printed([] { EXPECT_EQ(configInit(nullptr, nullptr), -1); });
}

struct LastCardCase {
  const char* file;
  const char* marked;  // the register that gets "-i1", or null for none
  int endSlot;
};

void PrintTo(const LastCardCase& c, std::ostream* os) { *os << c.file; }

class LastCard : public ConfigTest, public ::testing::WithParamInterface<LastCardCase> {};

TEST_P(LastCard, HighestSlotIsMarked) {
  const LastCardCase& c = GetParam();
  plug(2, 0x110, 0xF5A);   // Germanium
  plug(3, 0x950, 0xF5A);   // CsI
  plug(5, 0x120, 0xF5A);   // BGO
  plug(7, 0x110, 0xF5A);   // Germanium
  plug(9, 0x130, 0xF20);   // Trigger: a LastCard row it does not track
  plug(10, 0x170, 0xF20);  // SlotOne: no LastCard row
  plug(11, 0x100, 0xF5A);  // readout controller: no LastCard row
  ASSERT_EQ(readConfig(c.file), 0);
  std::set<std::string> marked;
  for (const FakeRegister& reg : world().live)
    if (reg.texts.size() == 2 && reg.texts[1] == "-i1") marked.insert(reg.name);
  EXPECT_EQ(marked, c.marked ? std::set<std::string>{c.marked} : std::set<std::string>{});
  EXPECT_EQ(vxiEndSlot, c.endSlot);
}

const LastCardCase kLastCardCases[] = {
    {"module Ge1 slot 7 module CsI1 slot 3", "Ge1.LastCard", 7},
    {"module CsI1 slot 3 module Ge1 slot 7", "Ge1.LastCard", 7},
    {"module Trigger1 slot 9 module Ge1 slot 2", "Ge1.LastCard", 2},
    {"module SlotOne1 slot 10 module ROCO1 slot 11", nullptr, 0},
    {"module Ge1 slot 5 module BGO1 slot 5", "BGO1.LastCard", 5},   // Ge1 fails its check: no mark
    {"module BGO1 slot 5 module BGO2 slot 5", "BGO1.LastCard", 5},  // a tie goes to the first
};

INSTANTIATE_TEST_SUITE_P(Files, LastCard, ::testing::ValuesIn(kLastCardCases));

}  // namespace
}  // namespace torva::config::testing
