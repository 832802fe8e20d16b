// kCodeLoad against the recording vxi: the words of a program file at
// consecutive addresses, and files and modules that fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader_fixture.h"

namespace torva::classes::testing {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

const std::vector<std::string> kProgram = {
    "VRE program", "0x1 0x2 header words are never loaded", "1 2 3", "0xA 0B", "; a comment",
    "", "# another", "  FFFFFFFF"};

std::vector<BusCall> wordsAt(int slot, int start, const std::vector<uint32_t>& words) {
  std::vector<BusCall> calls;
  for (uint32_t w : words) {
    calls.push_back(memoryWrite(slot, start, 32, w));
    start += 4;
  }
  return calls;
}

class CodeLoad : public LoaderTest {
 protected:
  Register dsp(const std::string& attributes) {
    Register r(classLibrary("kCodeLoad"));
    EXPECT_EQ(r.wtAttr(attributes), 0);
    return r;
  }
};

TEST_F(CodeLoad, WordsGoToConsecutiveAddressesWhateverTheLineEnds) {
  struct Case {
    const char* end;
    bool lastEnd;
  };
  int n = 0;
  for (Case c : {Case{"\n", true}, Case{"\r\n", true}, Case{"\n", false}, Case{"\r\n", false}}) {
    SCOPED_TRACE(n);
    bus().calls.clear();
    const std::string name = file("prog" + std::to_string(n++), joinLines(kProgram, c.end, c.lastEnd));
    Register r = dsp("-s2 -o0x100");
    CaptureStdout();
    EXPECT_EQ(r.write(name), 0);
    EXPECT_EQ(GetCapturedStdout(), "VRE DSPprogramLoad - start address 00000100\n"
                                   "VRE DSPprogramLoad - end address 00000118\n");
    EXPECT_EQ(bus().calls, wordsAt(2, 0x100, {1, 2, 3, 0xA, 0xB, 0xFFFFFFFF}));
    EXPECT_EQ(r.read(), name);
  }
}

TEST_F(CodeLoad, AHeaderAloneLoadsNothing) {
  for (const char* contents : {"one\ntwo\n", "one\r\ntwo", "one\n", ""}) {
    const std::string name = file("header", contents);
    Register r = dsp("-s2 -o0x40");
    CaptureStdout();
    EXPECT_EQ(r.write(name), 0) << contents;
    EXPECT_EQ(GetCapturedStdout(), "VRE DSPprogramLoad - start address 00000040\n"
                                   "VRE DSPprogramLoad - end address 00000040\n");
  }
  EXPECT_TRUE(bus().calls.empty());
}

// A line that would load in part fails the load, naming file and line; the
// words of the lines before it are already in the module.
TEST_F(CodeLoad, BadLinesFailNamingFileAndLine) {
  const std::string tooLong = "1" + std::string(249, ' ');
  for (const std::string& line : {std::string("1 2 3 4 5"), std::string("1 2 zz"),
                                  std::string("123456789"), std::string("0x"), std::string("Data 1"),
                                  tooLong}) {
    bus().calls.clear();
    const std::string name = file("bad", joinLines({"h", "h", "7", line, "8"}, "\n"));
    Register r = dsp("-s2 -o0");
    CaptureStdout();
    EXPECT_EQ(r.write(name), -1) << line;
    GetCapturedStdout();
    EXPECT_TRUE(loggedLine("5\t5\tDSP register failed to program DSP: line 4 of file " + name +
                           " is not up to four hexadecimal words")) << line;
    EXPECT_EQ(bus().calls, wordsAt(2, 0, {7})) << line;
    EXPECT_EQ(r.read(), std::string());
  }
}

TEST_F(CodeLoad, FailuresAreNeverReportedAsSuccess) {
  Register r = dsp("-s2 -o0x100");
  EXPECT_EQ(r.write("/TORVA/vre/missing.dsp"), -1);
  EXPECT_TRUE(loggedLine("5\t5\tDSP register failed to program DSP: cannot open "
                         "/TORVA/vre/missing.dsp (No such file or directory)"));
  EXPECT_EQ(r.read(), "");
  EXPECT_TRUE(bus().calls.empty());

  const std::string name = file("prog", joinLines(kProgram, "\n"));
  bus().failing.insert({Space::memory, 2, 0x104});
  CaptureStdout();
  EXPECT_EQ(r.write(name), -1);
  GetCapturedStdout();
  EXPECT_EQ(bus().calls, wordsAt(2, 0x100, {1, 2}));
  EXPECT_TRUE(loggedLine("5\t5\tDSP register failed to program DSP: write of 0x00000002 at "
                         "0x00000104 failed (line 3 of file " + name + ")"));
  EXPECT_EQ(r.read(), "");
}

// Each old register is handed to one Init, as at a rebuild.
TEST_F(CodeLoad, InitLoadsUnlessTheOldRecordLoadedTheSameFileThere) {
  const std::string name = file("init", joinLines(kProgram, "\n"));
  Register bare = dsp("-s2 -o0x100");
  EXPECT_EQ(bare.init(), 0);
  EXPECT_TRUE(bus().calls.empty());
  struct Case {
    bool initial;  // both registers name the file with -i
    const char* change;
    bool loads;
    bool named;  // the new register names the file afterwards
  };
  // A register without -i, as the register tables define them, keeps the
  // name written to it across a rebuild, unless it moved.
  const Case cases[] = {{true, "", false, true},   {true, "-s3", true, true}, {true, "-o0x200", true, true},
                        {false, "", false, true}, {false, "-s3", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.initial ? "-i " : "") + c.change);
    const std::string initial = c.initial ? " -i" + name : "";
    Register previous = dsp("-s2 -o0x100" + initial);
    Register next = dsp("-s2 -o0x100" + initial + " " + c.change);
    EXPECT_EQ(rebuild(previous, next, name, c.initial), 0);
    EXPECT_EQ(bus().calls.size(), c.loads ? 6u : 0u);
    EXPECT_EQ(next.read(), c.named ? name : "");
    // ParamServer frees the old record's block alone after a rebuild: the
    // names it held are freed by Init, whether taken over or not.
    EXPECT_EQ(previous.rdAttr(), "-s2 -o0x00000100 -i(NULL)");
    EXPECT_EQ(previous.read(), "");
  }
  EXPECT_EQ(dsp("-s2 -o256").rdAttr(), "-s2 -o0x00000100 -i(NULL)");
}

}  // namespace
}  // namespace torva::classes::testing
