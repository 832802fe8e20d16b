// The program loaders and evtSignal in ParamServer on the simulated crate:
// files named as the register tables name them (paths of the original
// installation, found under TORVABASE), loaded at start or by a write, what
// reached the modules, and a rebuild of the database that keeps the loaded
// names without loading again.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "ers.h"
#include "ers_client.h"
#include "intel_hex.h"
#include "param_server_on_crate.h"
#include "torva/entry_swapper.h"
#include "torva/sync.h"
#include "torva/testing.h"

namespace {

using torva::testing::BusWrite;
using torva::testing::kA24;
using torva::testing::kA32;
using torva::testing::writeFile;
using namespace torva::classes::testing;  // the Intel HEX records and the bitstream

// Slot 2: DSP host ports and a VRE program memory; slot 3: LCA memory whose
// status says programmed; slot 4: the trigger module, its INIT high; slot 5:
// a suppression table memory; slot 6: a card loaded at one address far into
// an A32 window.
const char* kCrate = R"(resource vxi0
card 2 manufacturer=0xF5A model=0x110 space=A24 size=64K base=0x200000
card 3 manufacturer=0xF5A model=0x111 space=A24 size=64K base=0x300000
register 3 memory 0x84 width=16 value=0x0042
register 3 memory 0x86 width=16 value=0x0007
register 3 memory 0x98 width=16 value=0x0080 ro
card 4 manufacturer=0xF5A model=0x112 space=A24 size=64K base=0x400000
register 4 memory 0x204 width=16 value=0x0001
register 4 memory 0x234 width=16 value=0x0001 ro
card 5 manufacturer=0xF5A model=0x114 space=A24 size=64K base=0x500000
card 6 manufacturer=0xF5A model=0x113 space=A32 size=16M base=0x1000000
)";

const char* kConfiguration = R"(dppc.Program kDspBoot -s2 -c0 -a0x1000 -z0x1000 -o0x280 -l8192 -m0 -idppc/prog.dxe
gir.Program kCardBoot -s6  -a0x400010 -l8192 -v4 -m0 -i/TORVA/gir/prog.ldr
ft.LCA kFpgaLoad -s3 -o0x1000 -i/TORVA/lca/ft.mcs
val.LCA kFpgaLoad -s3 -o0x3000 -i/TORVA/lca/val.mcs
vre.DSPFile kCodeLoad -s2 -o0x100
trig.LCAFile kGateImage -s4
sup.Table kTableLoad -s5 -iSimple
acq.Wake evtSignal -tacq -s30
)";

std::string lines(const std::vector<std::string>& lines, const char* end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

BusWrite a24(uint64_t address, int width, uint32_t data) { return {kA24, address, width, data}; }

class LoadersInParamServer : public torva::testing::ParamServerOnCrate {
 protected:
  void SetUp() override {
    for (const char* folder : {"/dppc", "/gir", "/lca", "/vre", "/trig", "/tables"})
      std::filesystem::create_directories(dir_.path() + folder);
    writeFile(dir_.file("dppc/prog.dxe"),
              lines({"ADSP-2181", "@PA", "000000", "123456", "ABCDEF", "@DA", "0010", "1234"}, "\r\n"));
    writeFile(dir_.file("gir/prog.ldr"), lines({"1234", "abcd"}, "\n"));
    std::vector<std::string> lca = lcaFileLines(acceptedBitstream());
    writeFile(dir_.file("lca/ft.mcs"), lines(lca, "\n"));
    writeFile(dir_.file("lca/val.mcs"), lines(lca, "\r\n"));
    writeFile(dir_.file("vre/code.txt"), lines({"VRE", "program", "1 2 3", "DEADBEEF"}, "\n"));
    writeFile(dir_.file("trig/trigger.mcs"),
              lines({hexRecord(4, 0, {0, 0}), hexRecord(0, 0, {0x11, 0x22}), endRecord()}, "\r\n"));
    const std::vector<uint16_t> table(8192, 5);
    writeFile(dir_.file("tables/table.bin"),
              std::string(reinterpret_cast<const char*>(table.data()), table.size() * sizeof table[0]));
    startServer(kCrate, kConfiguration);
  }

  // Every write the crate saw, single or block.
  std::size_t busWrites() {
    std::size_t count = 0;
    for (const auto& access : torva::visa::readJournalFile(dir_.file("journal")))
      if (access.direction == torva::visa::Direction::write) ++count;
    return count;
  }

  // The value of each register, in order.
  std::vector<std::string> names(ers::Client& client) {
    std::vector<std::string> values;
    for (const char* r : {"dppc.Program", "gir.Program", "ft.LCA", "val.LCA", "vre.DSPFile", "trig.LCAFile"})
      values.push_back(client.read(r).value);
    return values;
  }
};

TEST_F(LoadersInParamServer, StartLoadsTheLcasAndCachesThePrograms) {
  // Only the two LCA halves reach a module at start: each stops the module,
  // loads its half, and the second has the LCAs programmed.
  std::vector<BusWrite> writes = newWrites();
  std::vector<BusWrite> control;
  std::size_t memory = 0;
  for (const BusWrite& w : writes) {
    ASSERT_EQ(w.space, kA24) << w;
    if (w.address == 0x300084 || w.address == 0x300086) control.push_back(w);
    else if (w.address >= 0x301000 && w.address < 0x305000) ++memory;
    else ADD_FAILURE() << "unexpected write " << w;
  }
  EXPECT_EQ(control, (std::vector<BusWrite>{
                         a24(0x300084, 16, 0), a24(0x300086, 16, 3), a24(0x300084, 16, 0x1042),
                         a24(0x300086, 16, 7), a24(0x300084, 16, 0), a24(0x300086, 16, 3),
                         a24(0x300084, 16, 0x3200), a24(0x300084, 16, 0x1000),
                         a24(0x300084, 16, 0x1042), a24(0x300086, 16, 7)}));
  EXPECT_EQ(memory, 2 * acceptedBitstream().size());
  EXPECT_TRUE(logged("5\t3\tLCA register programmed LCAs"));
  ers::Client client(port_, "crate1");
  EXPECT_EQ(names(client), (std::vector<std::string>{"dppc/prog.dxe", "/TORVA/gir/prog.ldr",
                                                     "/TORVA/lca/ft.mcs", "/TORVA/lca/val.mcs",
                                                     "", "Internal_LCA_Program"}));
  EXPECT_NE(server_.out().find("kDspBoot: file dppc/prog.dxe installed in cache, length 8\n"),
            std::string::npos) << server_.out();
}

TEST_F(LoadersInParamServer, WritesProgramTheModulesAndARebuildKeepsTheNames) {
  ers::Client client(port_, "crate1");
  newWrites();
  struct Step {
    const char* name;
    const char* attributes;  // written first, when given
    const char* value;
    std::vector<BusWrite> writes;
  };
  const Step steps[] = {
      {"dppc.Program", "-m2", "dppc/prog.dxe",
       {a24(0x201284, 16, 1), a24(0x201280, 16, 0xABCD), a24(0x201280, 16, 0xEF),
        a24(0x201284, 16, 0x4010), a24(0x201280, 16, 0x1234), a24(0x201284, 16, 0),
        a24(0x201280, 16, 0x1234), a24(0x201280, 16, 0x56)}},
      {"gir.Program", "-m2", "/TORVA/gir/prog.ldr",
       {{kA32, 0x1400010, 32, 0xFFFF1234}, {kA32, 0x1400010, 32, 0xFFFFABCD}}},
      {"vre.DSPFile", nullptr, "vre/code.txt",
       {a24(0x200100, 32, 1), a24(0x200104, 32, 2), a24(0x200108, 32, 3),
        a24(0x20010C, 32, 0xDEADBEEF)}},
      {"trig.LCAFile", nullptr, "/TORVA/trig/trigger.mcs",
       {a24(0x400204, 16, 0x21), a24(0x400204, 16, 0x29), a24(0x400204, 16, 0x39),
        a24(0x400204, 16, 0x29), a24(0x400300, 16, 0x11), a24(0x400300, 16, 0x22),
        a24(0x400204, 16, 0x09), a24(0x400204, 16, 0x01)}},
  };
  for (const Step& s : steps) {
    if (s.attributes) {
      ASSERT_EQ(client.writeAttr(s.name, s.attributes), 0) << s.name;
    }
    EXPECT_EQ(client.write(s.name, s.value), 0) << s.name << "\n" << server_.out();
    EXPECT_EQ(newWrites(), s.writes) << s.name;
    EXPECT_EQ(client.read(s.name).value, s.value) << s.name;
  }

  // A rebuild of the database loads nothing again and keeps every name.
  const std::vector<std::string> before = names(client);
  ASSERT_EQ(client.write("config", ""), 0);
  EXPECT_EQ(newWrites(), std::vector<BusWrite>{});
  EXPECT_EQ(names(client), before);
  // The programs are still cached: mode 2 programs again without the file.
  std::filesystem::remove(dir_.file("dppc/prog.dxe"));
  ASSERT_EQ(client.writeAttr("dppc.Program", "-m2"), 0);
  EXPECT_EQ(client.write("dppc.Program", "dppc/prog.dxe"), 0);
  EXPECT_EQ(newWrites(), steps[0].writes);
}

TEST_F(LoadersInParamServer, FailuresComeBackAsFailedClassCalls) {
  ers::Client client(port_, "crate1");
  newWrites();
  const int failed = ERS_E_CLASSCALL & 0xFFFF;
  EXPECT_EQ(client.write("ft.LCA", "/TORVA/lca/none.mcs"), failed);
  EXPECT_TRUE(logged("5\t5\tLCA register unable to open file - /TORVA/lca/none.mcs (No such file or directory)"));
  EXPECT_EQ(client.read("ft.LCA").value, "");
  EXPECT_EQ(client.write("trig.LCAFile", "/TORVA/trig/none.mcs"), failed);
  EXPECT_TRUE(logged("5\t5\tkGateImage: Unable to open /TORVA/trig/none.mcs (No such file or directory) "
                     "(downloading /TORVA/trig/none.mcs into slot 4)"));
  writeFile(dir_.file("vre/bad.txt"), lines({"h", "h", "1 2 zz"}, "\n"));
  EXPECT_EQ(client.write("vre.DSPFile", "vre/bad.txt"), failed);
  EXPECT_TRUE(logged("5\t5\tDSP register failed to program DSP: line 3 of file vre/bad.txt is not "
                     "up to four hexadecimal words"));
  EXPECT_EQ(newWrites(), std::vector<BusWrite>{});
}

// A pipe, whose open would wait for a writer, an endless device, and good
// files that lie outside the base directory, named by "../" or by an
// absolute path: each write fails at once and reaches no module, and the
// server goes on serving.
TEST_F(LoadersInParamServer, FilesAClientMayNotReadFailAtOnce) {
  torva::testing::TempDir outside;
  std::filesystem::copy(dir_.path(), outside.path(), std::filesystem::copy_options::recursive);
  ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0600), 0);
  const std::string away = "../" + std::filesystem::path(outside.path()).filename().string() + "/";
  struct Target {
    const char* name;
    const char* file;  // a good file in the base (and a copy outside)
  };
  const Target targets[] = {{"dppc.Program", "dppc/prog.dxe"},  {"gir.Program", "gir/prog.ldr"},
                            {"ft.LCA", "lca/ft.mcs"},           {"vre.DSPFile", "vre/code.txt"},
                            {"trig.LCAFile", "trig/trigger.mcs"}, {"sup.Table", "tables/table.bin"}};
  ers::Client client(port_, "crate1", "127.0.0.1", std::chrono::seconds(3));
  const std::size_t before = busWrites();
  for (const Target& t : targets) {
    for (const std::string& name : {std::string("fifo"), dir_.file("fifo"), std::string("/dev/zero"),
                                     away + t.file, outside.file(t.file)}) {
      SCOPED_TRACE(std::string(t.name) + " <- " + name);
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(client.write(t.name, name), ERS_E_CLASSCALL & 0xFFFF);
      ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << server_.out();
      EXPECT_EQ(client.read("acq.Wake").status, 0);
    }
  }
  EXPECT_EQ(busWrites(), before);
  // The same files inside the base load.
  EXPECT_EQ(client.write("sup.Table", "tables/table.bin"), 0);
  EXPECT_EQ(client.write("vre.DSPFile", "/TORVA/vre/code.txt"), 0);
  EXPECT_GT(busWrites(), before);
}

// A client asks for a program file again and again while another program
// swaps its name, atomically, with a link to a file outside the base: no word
// of the outside file ever reaches a module, loads that find the file inside
// succeed, and every load that succeeds wrote the file inside.
TEST_F(LoadersInParamServer, ALinkSwappedInNeverLoadsAFileFromOutsideTheBase) {
  torva::testing::TempDir outside;
  writeFile(outside.file("code.txt"), lines({"VRE", "program", "BAD0BAD0"}, "\n"));
  const std::string entry = dir_.file("vre/swap.txt"), link = dir_.file("vre/swap.lnk");
  writeFile(entry, lines({"VRE", "program", "600D600D"}, "\n"));
  ASSERT_EQ(::symlink(outside.file("code.txt").c_str(), link.c_str()), 0);
  ers::Client client(port_, "crate1");
  newWrites();
  const torva::testing::SwappedAnswers answers = torva::testing::askWhileSwapped(
      link, entry, 600, ERS_E_CLASSCALL & 0xFFFF, [&] { return client.write("vre.DSPFile", "vre/swap.txt"); });
  EXPECT_EQ(answers.others, std::vector<int>{});
  std::size_t outsideWords = 0, insideWords = 0;
  for (const BusWrite& w : newWrites()) {
    if (w.data == 0xBAD0BAD0) ++outsideWords;
    if (w.data == 0x600D600D) ++insideWords;
  }
  EXPECT_EQ(outsideWords, 0u) << answers.succeeded << " loaded, " << answers.refused << " refused";
  EXPECT_GT(answers.succeeded, 0u) << answers.refused << " refused";
  EXPECT_EQ(insideWords, answers.succeeded);
}

TEST_F(LoadersInParamServer, SignalsSetAnotherProgramsEvent) {
  bool existed = false;
  std::error_code error;
  torva::Event wake = torva::Event::create("acq#30", false, false, existed, error);
  ASSERT_TRUE(wake) << error.message();
  ers::Client client(port_, "crate1");
  EXPECT_EQ(client.write("acq.Wake", "0"), 0);
  EXPECT_EQ(wake.wait(std::chrono::seconds(5)), torva::WaitResult::signaled);
  EXPECT_EQ(client.write("acq.Wake", "SIGUSR2"), ERS_E_CLASSCALL & 0xFFFF);
  EXPECT_TRUE(logged("8\t2\tevtSignal: OpenEvent failed 2 for acq#31., (evtSignalWrite)"));
  EXPECT_EQ(client.readAttr("acq.Wake").value, "-tacq -sSIGUSR1");
}

}  // namespace
