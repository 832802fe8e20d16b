// kDspBoot and kCardBoot against the recording vxi: what a file becomes on
// the bus, the cache and its modes, and files that must not load.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "loader_fixture.h"

namespace torva::classes::testing {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

constexpr int kDspSlot = 3;
// -c1 -a0x1000 -z0x1000 -o0x280: data port 0x2280, control port 0x2284.
constexpr int kData = 0x2280;
constexpr int kControl = 0x2284;
const std::string kDspAddress = "-s3 -c1 -a0x1000 -z0x1000 -o0x280 -l8192";

BusCall dataWrite(uint32_t value) { return memoryWrite(kDspSlot, kData, 16, value); }
BusCall controlWrite(uint32_t value) { return memoryWrite(kDspSlot, kControl, 16, value); }

// A program segment starting at address 0, a data segment, a comment and a
// second program segment.
const std::vector<std::string> kDspLines = {
    "ADSP-2181 loader file", "@PA", "000000", "123456", "ABCDEF", "@DA", "0010",
    "1234",  "# a comment", "\x1b" "escape line", "@PA", "0100", "0F0E0D"};

const std::vector<BusCall> kDspSequence = {
    controlWrite(1),                             // loading starts at address 1
    dataWrite(0xABCD), dataWrite(0xEF),          // program word: bits 8-23, then 0-7
    controlWrite(0x4010),                        // data address 0x10
    dataWrite(0x1234),                           // data word
    controlWrite(0x100),                         // program address 0x100
    dataWrite(0x0F0E), dataWrite(0x0D),
    controlWrite(0), dataWrite(0x1234), dataWrite(0x56),  // the word for address 0 last
};

class CachedLoaders : public LoaderTest {
 protected:
  // A register whose attributes must be taken.
  Register reg(const ClassLibrary& library, const std::string& attributes) {
    Register r(library);
    EXPECT_EQ(r.wtAttr(attributes), 0) << attributes;
    return r;
  }
  const ClassLibrary& dspBoot() { return classLibrary("kDspBoot"); }
  const ClassLibrary& cardBoot() { return classLibrary("kCardBoot"); }
};

TEST_F(CachedLoaders, DspProgramReachesTheHostPortInOrderWhateverTheLineEnds) {
  struct Case {
    const char* end;
    bool lastEnd;
  };
  for (Case c : {Case{"\n", true}, Case{"\r\n", true}, Case{"\n", false}, Case{"\r\n", false}}) {
    SCOPED_TRACE(::testing::Message() << (c.end[0] == '\r' ? "CR LF" : "LF")
                                      << (c.lastEnd ? "" : ", no last line end"));
    bus().calls.clear();
    std::string name = file(std::string("prog") + (c.end[0] == '\r' ? "-crlf" : "") +
                                (c.lastEnd ? "" : "-open") + ".dxe",
                            joinLines(kDspLines, c.end, c.lastEnd));
    Register r = reg(dspBoot(), kDspAddress + " -m0 -i" + name);
    CaptureStdout();
    ASSERT_EQ(r.init(), 0);
    EXPECT_TRUE(bus().calls.empty()) << "Init only fills the cache";
    ASSERT_EQ(r.wtAttr("-m2"), 0);
    EXPECT_EQ(r.write(name), 0);
    std::string printed = GetCapturedStdout();
    EXPECT_EQ(bus().calls, kDspSequence);
    EXPECT_NE(printed.find("kDspBoot: file " + name + " installed in cache, length 13\n"),
              std::string::npos) << printed;
    EXPECT_NE(printed.find("kDspBoot: DSP in Dppc in slot 3 loaded from file " + name + "\n"),
              std::string::npos) << printed;
    EXPECT_EQ(r.read(), name);
  }
}

TEST_F(CachedLoaders, CardProgramIsPackedAsTheRegisterSays) {
  std::string name = file("card.ldr", joinLines({"1234", "", "0xabcd", "  00ff  "}, "\r\n"));
  struct Case {
    const char* packing;
    std::vector<uint32_t> values;
  };
  const Case cases[] = {
      {"-v4", {0xFFFF1234, 0xFFFFABCD, 0xFFFF00FF}},
      {"-v0", {0xFFFF1234, 0xFFFFABCD, 0xFFFF00FF}},
      {"-v3", {0x1234FFFF, 0xABCDFFFF, 0x00FFFFFF}},
  };
  for (const Case& c : cases) {
    bus().calls.clear();
    Register r = reg(cardBoot(), std::string("-s6 -a0x400010 -m2 ") + c.packing + " -i" + name);
    ASSERT_EQ(r.wtAttr("-m0"), 0);
    ASSERT_EQ(r.init(), 0);
    ASSERT_EQ(r.wtAttr("-m2"), 0);
    EXPECT_EQ(r.write(""), 0) << "an empty text programs the current file";
    std::vector<BusCall> expected;
    for (uint32_t v : c.values) expected.push_back(memoryWrite(6, 0x400010, 32, v));
    EXPECT_EQ(bus().calls, expected) << c.packing;
  }
}

TEST_F(CachedLoaders, CardFilesMustHoldFewerWordsThanTheBuffer) {
  auto words = [](int n) { return std::vector<std::string>(static_cast<std::size_t>(n), "0001"); };
  struct Case {
    int words;
    const char* attributes;
    bool cached;
  };
  const Case cases[] = {{8191, "", true}, {8192, "", false}, {3, "-l4", true}, {4, "-l4", false},
                        {1, "-l-1", false}};
  for (const Case& c : cases) {
    std::string name = file("w" + std::to_string(c.words) + c.attributes + ".ldr",
                            joinLines(words(c.words), "\n"));
    Register r = reg(cardBoot(), std::string("-s6 -a0x10 -m0 ") + c.attributes);
    EXPECT_EQ(r.write(name), c.cached ? 0 : -1) << c.words << " words " << c.attributes;
    EXPECT_EQ(loggedLine("5\t5\tkCardBoot: data buffer too small: line " +
                         std::to_string(c.words) + " of file " + name),
              !c.cached)
        << c.words << " words " << c.attributes;
  }
}

// Each bad file fails its caching with a logged (and printed) message that
// names the file and the line, and leaves nothing in the cache.
TEST_F(CachedLoaders, BadFilesFailNamingFileAndLine) {
  struct Case {
    const char* cls;
    std::vector<std::string> lines;
    const char* attributes;
    std::string message;  // after "<class>: ", before " in file <name>" where used
  };
  const std::string longLine(80, '1');
  const Case cases[] = {
      {"kDspBoot", {"h", "@PA", "0100", "@PO", "0"}, "", "load_dsp2181: line 4: Unable to treat ROM program segment"},
      {"kDspBoot", {"h", "@DO"}, "", "load_dsp2181: line 2: Unable to treat ROM data segment"},
      {"kDspBoot", {"@BO", "0"}, "", "load_dsp2181: line 1: Unable to treat ROM Boot Memory"},
      {"kDspBoot", {"h", "@PA", "0100", "12G456"}, "", "load_dsp2181: line 4: bad hexadecimal word"},
      {"kDspBoot", {"h", "@PA", "0100", "123456789"}, "", "load_dsp2181: line 4: bad hexadecimal word"},
      {"kDspBoot", {"h", "@PA", "zz"}, "", "load_dsp2181: line 3: bad program address"},
      {"kDspBoot", {"h", "@DA"}, "", "load_dsp2181: line 2: data address missing at the end"},
      {"kDspBoot", {"h", "@PA", "0"}, "", "load_dsp2181: line 3: word for program address 0 missing at the end"},
      {"kDspBoot", {"h", "@PA", longLine}, "", "line 3: longer than 79 characters"},
      {"kCardBoot", {"1234", "12345"}, "", "line 2: bad 16-bit hexadecimal word"},
      {"kCardBoot", {"1234", "wxyz"}, "", "line 2: bad 16-bit hexadecimal word"},
      {"kCardBoot", {"1234", "0000000000001234"}, "", "line 2: longer than 15 characters"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = file("bad" + std::to_string(n++), joinLines(c.lines, "\n"));
    std::string expected = std::string(c.cls) + ": " + c.message + " in file " + name;
    Register r = reg(classLibrary(c.cls), "-s1 -m0");
    CaptureStdout();
    EXPECT_EQ(r.write(name), -1) << expected;
    std::string printed = GetCapturedStdout();
    EXPECT_TRUE(loggedLine("5\t5\t" + expected)) << expected;
    EXPECT_NE(printed.find(expected + "\n"), std::string::npos) << printed;
    // Programming it finds no cached copy.
    ASSERT_EQ(r.wtAttr("-m2"), 0);
    EXPECT_EQ(r.write(name), -1);
    EXPECT_TRUE(loggedLine(std::string("5\t5\t") + c.cls + ": file not in cache"));
    EXPECT_EQ(r.read(), "") << "the current name is emptied";
  }
  EXPECT_TRUE(bus().calls.empty());
}

TEST_F(CachedLoaders, FilesThatCannotBeReadFailNamingTheFile) {
  const std::string empty = file("empty.dxe", "");
  const std::string missing = dir_.file("missing.dxe");
  const std::string directory = dir_.path();
  struct Case {
    std::string name;
    std::string message;
  };
  const Case cases[] = {
      {missing, "file open error: " + missing + " (No such file or directory)"},
      {"/TORVA/dsp/missing.dxe", "file open error: /TORVA/dsp/missing.dxe (No such file or directory)"},
      {empty, "file is not readable - check permissions: " + empty},
      {directory, "file open error: " + directory + " (a directory, not a regular file)"},
  };
  for (const char* cls : {"kDspBoot", "kCardBoot"})
    for (const Case& c : cases) {
      Register r = reg(classLibrary(cls), "-s1 -m0");
      EXPECT_EQ(r.write(c.name), -1);
      EXPECT_TRUE(loggedLine(std::string("5\t5\t") + cls + ": " + c.message)) << cls << " " << c.message;
    }
}

TEST_F(CachedLoaders, DspBufferHoldsTwoBytesAWordWithLineEndsAndNul) {
  // "h\n" "@PA\n" "0100\n": 2 + 4 + 5 bytes, and a NUL after the last: 12.
  const std::string name = file("small.dxe", joinLines({"h", "@PA", "0100"}, "\r\n"));
  Register fits = reg(dspBoot(), "-s1 -m0 -l6");
  EXPECT_EQ(fits.write(name), 0);
  const std::string bigger = file("bigger.dxe", joinLines({"h", "@PA", "0100", "1"}, "\n"));
  Register tight = reg(dspBoot(), "-s1 -m0 -l6");
  EXPECT_EQ(tight.write(bigger), -1);
  EXPECT_TRUE(loggedLine("5\t5\tkDspBoot: data buffer too small: line 4 of file " + bigger));
}

// The cache is the library's, for the life of the process: a fresh copy of
// each library starts with it empty, as the server's does.
class ProcessCache : public CachedLoaders {
 protected:
  torva::testing::TempDir libraries_;
};

TEST_F(ProcessCache, ModesDecideWhetherTheFileIsReadAgain) {
  auto library = freshClassLibrary("kDspBoot", libraries_.path());
  const std::string name = file("p.dxe", joinLines({"h", "@DA", "0000", "1111"}, "\n"));
  Register cacher = reg(*library, kDspAddress + " -m0 -i" + name);
  Register programmer = reg(*library, kDspAddress + " -m2 -i" + name);
  ASSERT_EQ(cacher.init(), 0);
  // The file changes on disk: mode 0 keeps the cached copy, and so does
  // Init of a register naming a cached file, which never reads it.
  file("p.dxe", joinLines({"h", "@DA", "0000", "2222"}, "\n"));
  EXPECT_EQ(cacher.write(name), 0);
  EXPECT_EQ(programmer.init(), 0);
  EXPECT_TRUE(bus().calls.empty());
  EXPECT_EQ(programmer.write(name), 0);
  EXPECT_EQ(bus().calls[1], dataWrite(0x1111));
  // Mode 1 frees the cached copy and reads the file again.
  ASSERT_EQ(cacher.wtAttr("-m1"), 0);
  CaptureStdout();
  EXPECT_EQ(cacher.write(name), 0);
  EXPECT_NE(GetCapturedStdout().find("kDspBoot: file " + name + " freed from cache\n"),
            std::string::npos);
  bus().calls.clear();
  EXPECT_EQ(programmer.write(name), 0);
  EXPECT_EQ(bus().calls[1], dataWrite(0x2222));
  // A re-cache that fails leaves the file out of the cache.
  file("p.dxe", joinLines({"h", "@PO"}, "\n"));
  EXPECT_EQ(cacher.write(name), -1);
  EXPECT_EQ(programmer.write(name), -1);
  EXPECT_TRUE(loggedLine("5\t5\tkDspBoot: file not in cache"));
}

TEST_F(ProcessCache, ThirtyTwoFilesPerLibrary) {
  auto dsp = freshClassLibrary("kDspBoot", libraries_.path());
  auto card = freshClassLibrary("kCardBoot", libraries_.path());
  for (const auto* library : {dsp.get(), card.get()}) {
    Register r = reg(*library, "-s1 -m0");
    for (int i = 0; i < 32; ++i)
      ASSERT_EQ(r.write(file("f" + std::to_string(i), "0001\n")), 0) << i;
    // Files already cached still answer; the 33rd does not fit.
    EXPECT_EQ(r.write(dir_.file("f7")), 0);
    EXPECT_EQ(r.write(file("f32", "0001\n")), -1);
  }
  EXPECT_TRUE(loggedLine("5\t5\tkDspBoot: cache full"));
  EXPECT_TRUE(loggedLine("5\t5\tkCardBoot: cache full"));
  // A mode-1 write frees the entry before reading the file again; when that
  // read fails the entry stays free for another file.
  Register recache = reg(*dsp, "-s1 -m1");
  file("f3", "@PO\n");
  EXPECT_EQ(recache.write(dir_.file("f3")), -1);
  Register again = reg(*dsp, "-s1 -m0");
  EXPECT_EQ(again.write(dir_.file("f32")), 0);
}

TEST_F(CachedLoaders, FailedModuleWritesFailTheProgramming) {
  const std::string dsp = file("fail.dxe", joinLines(kDspLines, "\n"));
  Register r = reg(dspBoot(), kDspAddress + " -m0 -i" + dsp);
  ASSERT_EQ(r.init(), 0);
  ASSERT_EQ(r.wtAttr("-m2"), 0);
  bus().failing.insert({Space::memory, kDspSlot, kControl});
  CaptureStdout();
  EXPECT_EQ(r.write(""), -1);
  std::string printed = GetCapturedStdout();
  // The first write failed: nothing more is sent.
  EXPECT_EQ(bus().calls, std::vector{controlWrite(1)});
  EXPECT_TRUE(loggedLine("5\t5\tkDspBoot: failed to program DSP"));
  EXPECT_NE(printed.find("kDspBoot: Error at address 0x2284 (0x1) loading program\n"),
            std::string::npos) << printed;

  const std::string card = file("fail.ldr", "1234\n5678\n");
  Register c = reg(cardBoot(), "-s6 -a0x400010 -m0 -i" + card);
  ASSERT_EQ(c.init(), 0);
  ASSERT_EQ(c.wtAttr("-m2"), 0);
  bus().calls.clear();
  bus().queuedReads.clear();
  bus().failing.insert({Space::memory, 6, 0x400010});
  CaptureStdout();
  EXPECT_EQ(c.write(""), -1);
  printed = GetCapturedStdout();
  EXPECT_EQ(bus().calls.size(), 1u);
  EXPECT_TRUE(loggedLine("5\t5\tkCardBoot: failed to program DSP"));
  EXPECT_NE(printed.find("kCardBoot: Error at word 0 (0xffff1234) while loading from file " + card),
            std::string::npos) << printed;
}

TEST_F(CachedLoaders, DataWordsFailingAreReportedAsData) {
  const std::string name = file("data.dxe", joinLines({"h", "@DA", "0010", "1234"}, "\n"));
  Register r = reg(dspBoot(), kDspAddress + " -m0 -i" + name);
  ASSERT_EQ(r.init(), 0);
  ASSERT_EQ(r.wtAttr("-m2"), 0);
  bus().failing.insert({Space::memory, kDspSlot, kData});
  CaptureStdout();
  EXPECT_EQ(r.write(""), -1);
  EXPECT_NE(GetCapturedStdout().find("kDspBoot: Error at address 0x2280 (0x1234) loading data\n"),
            std::string::npos);
}

// At a rebuild the new register takes the loaded name over from its old
// namesake when the file and the address are unchanged; otherwise Init
// caches the -i file anew.
TEST_F(CachedLoaders, InitTakesTheCurrentNameOverFromTheOldRecord) {
  struct Case {
    const char* cls;
    std::string attributes;
    const char* change;
    bool takenOver;
  };
  const Case cases[] = {
      {"kDspBoot", kDspAddress, "", true},
      {"kDspBoot", kDspAddress, "-m2", true},
      {"kDspBoot", kDspAddress, "-s4", false},
      {"kDspBoot", kDspAddress, "-c2", false},
      {"kDspBoot", kDspAddress, "-a0x2000", false},
      {"kDspBoot", kDspAddress, "-z0x800", false},
      {"kDspBoot", kDspAddress, "-o0x290", false},
      {"kDspBoot", kDspAddress, "-l4096", false},
      {"kCardBoot", "-s6 -a0x400010 -l8192", "", true},
      {"kCardBoot", "-s6 -a0x400010 -l8192", "-v3 -m1", true},
      {"kCardBoot", "-s6 -a0x400010 -l8192", "-s7", false},
      {"kCardBoot", "-s6 -a0x400010 -l8192", "-a0x400014", false},
      {"kCardBoot", "-s6 -a0x400010 -l8192", "-l4096", false},
  };
  const std::string initial = file("initial.prg", "0001\n0001\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " " + c.change);
    Register previous = reg(classLibrary(c.cls), c.attributes + " -m0 -i" + initial);
    ASSERT_EQ(previous.init(), 0);
    ASSERT_EQ(previous.write(file("written.prg", "0002\n0002\n")), 0);
    Register next = reg(classLibrary(c.cls), c.attributes + " -m0 -i" + initial + " " + c.change);
    EXPECT_EQ(next.init(&previous), 0);
    EXPECT_EQ(next.read(), c.takenOver ? dir_.file("written.prg") : initial);
    EXPECT_EQ(previous.read(), "");  // the old record is freed after the rebuild
  }
  // Another -i name is never taken over.
  Register previous = reg(dspBoot(), kDspAddress + " -m0 -i" + initial);
  ASSERT_EQ(previous.init(), 0);
  const std::string other = file("other.prg", "0001\n0001\n");
  Register next = reg(dspBoot(), kDspAddress + " -m0 -i" + other);
  EXPECT_EQ(next.init(&previous), 0);
  EXPECT_EQ(next.read(), other);
  // Without -i, Init has nothing to do.
  Register bare = reg(dspBoot(), kDspAddress);
  EXPECT_EQ(bare.init(), 0);
  EXPECT_EQ(bare.read(), "");
  EXPECT_TRUE(bus().calls.empty());
}

TEST_F(CachedLoaders, AttributesAsWrittenAndShown) {
  struct Case {
    const char* cls;
    const char* attributes;
    int result;
    const char* shown;
  };
  const Case cases[] = {
      {"kDspBoot", "", 0, "-s0 -c0 -a0x000000 -z0x0000 -o0x000000 -l8192 -m0 -i(NULL)"},
      {"kDspBoot", "-s3 -c1 -a0x1000 -z0x1000 -o0x280 -l8192 -m0 -idppc/ECC.dxe", 0,
       "-s3 -c1 -a0x001000 -z0x1000 -o0x000280 -l8192 -m0 -idppc/ECC.dxe"},
      // Mode before buffer size: both taken.
      {"kDspBoot", "-m2 -l4096", 0, "-s0 -c0 -a0x000000 -z0x0000 -o0x000000 -l4096 -m2 -i(NULL)"},
      // A capital O is not the offset; a bad slot is refused and kept.
      {"kDspBoot", "-O0x10 -S13 -C2", -1, "-s0 -c2 -a0x000000 -z0x0000 -o0x000000 -l8192 -m0 -i(NULL)"},
      {"kDspBoot", "-i a-s4.dxe -s5", 0, "-s5 -c0 -a0x000000 -z0x0000 -o0x000000 -l8192 -m0 -ia-s4.dxe"},
      {"kCardBoot", "", 0, "-s0 -a0x00000000 -l8192 -v4 -m0 -i(NULL)"},
      {"kCardBoot", "-s%d  -a0x400010 -l8192 -v4 -m0 -ivxi/tcl/gir/DspLdr/4/ECC.ldr", -1,
       "-s0 -a0x00400010 -l8192 -v4 -m0 -ivxi/tcl/gir/DspLdr/4/ECC.ldr"},
      {"kCardBoot", "-s2 -v3 -m1 -c5 -o7", 0, "-s2 -a0x00000000 -l8192 -v3 -m1 -i(NULL)"},
  };
  for (const Case& c : cases) {
    Register r(classLibrary(c.cls));
    EXPECT_EQ(r.wtAttr(c.attributes), c.result) << c.attributes;
    EXPECT_EQ(r.rdAttr(), c.shown) << c.attributes;
  }
  // A second attribute text amends the first; a 0 size is the default again.
  Register r(dspBoot());
  ASSERT_EQ(r.wtAttr("-s3 -l0"), 0);
  ASSERT_EQ(r.wtAttr("-c1"), 0);
  EXPECT_EQ(r.rdAttr(), "-s3 -c1 -a0x000000 -z0x0000 -o0x000000 -l8192 -m0 -i(NULL)");
  EXPECT_TRUE(bus().calls.empty());
}

}  // namespace
}  // namespace torva::classes::testing
