// kFpgaLoad against the recording vxi: the load of one half of the LCA
// memory, the bitstream check, programming once both halves are loaded, and
// files and modules that fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "intel_hex.h"
#include "loader_fixture.h"

namespace torva::classes::testing {
namespace {

constexpr int kSlot = 4;
constexpr int kControl = 0x84;
constexpr int kRunControl = 0x86;
constexpr int kStatus = 0x98;
// Both saved values are nonzero and differ from what a load writes, so a restore shows up in the
// call log. The run control value 7 has bit 2 set, so clearing that bit during a load gives 3.
constexpr uint32_t kSavedControl = 0x0042;
constexpr uint32_t kSavedRun = 0x0007;

class FpgaLoad : public LoaderTest {
 protected:
  // Gives slot 4 a memory base, so the half at 0x1000 is logged as 0x40201000. The status input is
  // fixed at 0x80, which lets programming finish on its first look; a test of the wait has to
  // remove it first.
  void SetUp() override {
    LoaderTest::SetUp();
    bus().memoryBase[kSlot] = 0x40200000;
    setRegister(kControl, kSavedControl);
    setRegister(kRunControl, kSavedRun);
    bus().inputs[{Space::memory, kSlot, kStatus}] = 0x80;
  }
  void setRegister(int offset, uint32_t value) { bus().registers[{Space::memory, kSlot, offset}] = value; }

  // Created on first use and then kept, so the registers of one test all come from the same
  // library. The fixture is built anew for each test, so what one test loaded is not seen by the
  // next.
  const ClassLibrary& library() {
    if (!library_) library_ = freshClassLibrary("kFpgaLoad", libraries_.path());
    return *library_;
  }
  // The offset goes into the attribute string in decimal, 0x1000 as -o4096. An empty name leaves
  // -i out altogether. EXPECT_EQ is used because ASSERT_EQ cannot stand in a function that returns
  // a value.
  Register half(int offset, const std::string& name = "") {
    Register r(library());
    EXPECT_EQ(r.wtAttr("-s4 -o" + std::to_string(offset) + (name.empty() ? "" : " -i" + name)), 0);
    return r;
  }

  // What a load of the words into the half at offset puts on the bus,
  // before the registers are restored.
  static std::vector<BusCall> loadSequence(int offset, const std::vector<uint16_t>& words) {
    // Both registers are read before either is written, since those values are what the restore
    // puts back. Control then goes to 0, and run control loses only bit 2.
    std::vector<BusCall> calls = {
        memoryRead(kSlot, kControl, 16, kSavedControl), memoryRead(kSlot, kRunControl, 16, kSavedRun),
        memoryWrite(kSlot, kControl, 16, 0), memoryWrite(kSlot, kRunControl, 16, kSavedRun & ~4u)};
    // Each word is read back right after its own write, before the next one goes out. Word 9 of
    // the half at 0x1000, for example, is at 0x1000 + 18 = 0x1012.
    for (std::size_t i = 0; i < words.size(); ++i) {
      calls.push_back(memoryWrite(kSlot, offset + 2 * static_cast<int>(i), 16, words[i]));
      calls.push_back(memoryRead(kSlot, offset + 2 * static_cast<int>(i), 16, words[i]));
    }
    return calls;
  }
  // The check reads the first three words and word 1388, which is at byte 2 * 1388 = 2776. The
  // words passed in must therefore number at least 1389.
  static std::vector<BusCall> checkSequence(int offset, const std::vector<uint16_t>& words) {
    return {memoryRead(kSlot, offset, 16, words[0]), memoryRead(kSlot, offset + 2, 16, words[1]),
            memoryRead(kSlot, offset + 4, 16, words[2]),
            memoryRead(kSlot, offset + 2776, 16, words[1388])};
  }
  // The order of the two control writes matters to the comparison. One status read follows them,
  // because the fixture's status says programmed at once.
  static std::vector<BusCall> programSequence() {
    return {memoryWrite(kSlot, kControl, 16, 0x3200), memoryWrite(kSlot, kControl, 16, 0x1000),
            memoryRead(kSlot, kStatus, 16, 0x80)};
  }
  // Control comes back with bit 0x1000 added: 0x0042 is written as 0x1042. The register thus no
  // longer holds kSavedControl after a load, so a test sets it again before comparing another load
  // with loadSequence.
  static std::vector<BusCall> restoreSequence() {
    return {memoryWrite(kSlot, kControl, 16, kSavedControl | 0x1000),
            memoryWrite(kSlot, kRunControl, 16, kSavedRun)};
  }
  // Puts the stages end to end so that the whole call log is compared at once: an extra, missing
  // or misplaced bus call fails the test.
  static std::vector<BusCall> joined(std::initializer_list<std::vector<BusCall>> parts) {
    std::vector<BusCall> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }

  // Declared before library_ and so destroyed after it: the library goes away before the directory
  // it was made from.
  torva::testing::TempDir libraries_;
  std::unique_ptr<ClassLibrary> library_;
};

TEST_F(FpgaLoad, BothHalvesLoadedProgramTheLcas) {
  const auto words = acceptedBitstream();
  // The two files carry the same words but end their lines differently, LF here and CR LF in the
  // second, and both must load.
  const std::string first = file("ft.mcs", joinLines(lcaFileLines(words), "\n"));
  const std::string second = file("val.mcs", joinLines(lcaFileLines(words), "\r\n", false));
  Register firstHalf = half(0x1000, first);
  Register secondHalf = half(0x3000, second);

  // The first half alone never programs.
  EXPECT_EQ(firstHalf.init(), 0);
  EXPECT_EQ(bus().calls, joined({loadSequence(0x1000, words), checkSequence(0x1000, words),
                                 restoreSequence()}));
  EXPECT_TRUE(loggedLine("5\t5\tLCA register loaded LCA memory at 0x40201000"));
  EXPECT_EQ(firstHalf.read(), first);

  // The second half then programs, between the check and the restore.
  setRegister(kControl, kSavedControl);
  bus().calls.clear();
  EXPECT_EQ(secondHalf.init(), 0);
  EXPECT_EQ(bus().calls, joined({loadSequence(0x3000, words), checkSequence(0x3000, words),
                                 programSequence(), restoreSequence()}));
  EXPECT_TRUE(loggedLine("5\t3\tLCA register programmed LCAs"));

  // With both halves loaded, loading either again programs again.
  setRegister(kControl, kSavedControl);
  bus().calls.clear();
  EXPECT_EQ(firstHalf.write(first), 0);
  EXPECT_EQ(bus().calls, joined({loadSequence(0x1000, words), checkSequence(0x1000, words),
                                 programSequence(), restoreSequence()}));

  // A failed load of one half clears its flag: the other half's next load
  // does not program until that half has loaded again.
  setRegister(kControl, kSavedControl);
  // A lone type 4 record is refused, so this load ends before the half is complete.
  const std::string broken = file("broken.mcs", joinLines({hexRecord(4, 0, {0, 0})}, "\n"));
  EXPECT_EQ(firstHalf.write(broken), -1);
  bus().calls.clear();
  // The failed load also restored control with 0x1000 added, so the saved value has to be set
  // again for loadSequence to match.
  setRegister(kControl, kSavedControl);
  EXPECT_EQ(secondHalf.write(second), 0);
  EXPECT_EQ(bus().calls, joined({loadSequence(0x3000, words), checkSequence(0x3000, words),
                                 restoreSequence()}));
}

// Every bad file fails the load with a logged message naming what is wrong,
// Read then shows no file, and the module's registers are put back.
TEST_F(FpgaLoad, BadFilesFailAndRestoreTheModule) {
  const auto words = acceptedBitstream();
  auto withRecord = [&](std::size_t at, const std::string& record) {
    auto lines = lcaFileLines(words);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), record);
    return joinLines(lines, "\n");
  };
  auto replaced = [&](std::size_t at, const std::string& record) {
    auto lines = lcaFileLines(words);
    lines[at] = record;
    return joinLines(lines, "\n");
  };
  // These three bitstreams are well-formed as files and each differs in one word that
  // checkSequence reads: 2, 1388 or 0. They load word by word and fail only in the check
  // afterwards.
  auto badLength = words;
  badLength[2] = 0x00FB;  // length 0x56CD
  auto badEnd = words;
  badEnd[1388] = 0x12FE;
  auto badSync = words;
  badSync[0] = 0x04FE;
  auto lines = lcaFileLines(words);
  const std::string last = lines[lines.size() - 2];

  struct Case {
    const char* label;
    std::string contents;
    std::string message;  // after "LCA register failed to load LCA memory: line N of file F: "
    int line;
  };
  // A cut at 20 characters keeps the 9 of the record header and 11 data digits, which is two whole
  // words and three digits of the next. In the bad digit case the G falls in the record type. A
  // blank line is an error, not skipped. Without the end record, the line reported is the last one
  // the file has.
  const Case cases[] = {
      {"type 4", withRecord(1, hexRecord(4, 0, {0, 0})), "record type 4 not allowed", 2},
      {"checksum one off", replaced(5, hexRecord(0, 0, {1, 2, 3, 4}, 1)), "checksum wrong", 6},
      {"odd count", replaced(2, hexRecord(0, 0, {1, 2, 3})), "odd byte count in a data record", 3},
      {"no end record", joinLines(std::vector(lines.begin(), lines.end() - 1), "\n"), "no end-of-file record",
       static_cast<int>(lines.size()) - 1},
      {"cut in a word", replaced(3, lines[3].substr(0, 20)), "data word malformed", 4},
      {"cut at the checksum", replaced(3, lines[3].substr(0, lines[3].size() - 1)), "checksum malformed", 4},
      {"no colon", replaced(3, lines[3].substr(1)), "record does not start with ':'", 4},
      {"blank line", withRecord(3, ""), "record does not start with ':'", 4},
      {"bad digit", replaced(3, ":1000100G" + lines[3].substr(9)), "record header malformed", 4},
      {"too long", withRecord(3, ":" + std::string(600, '0')), "record too long", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    setRegister(kControl, kSavedControl);
    const std::string name = file(std::string(c.label) + ".mcs", c.contents);
    Register r = half(0x1000);
    bus().calls.clear();
    EXPECT_EQ(r.write(name), -1);
    EXPECT_EQ(r.read(), "");
    EXPECT_TRUE(loggedLine(std::string("5\t5\tLCA register failed to load LCA memory: line ") +
                           std::to_string(c.line) + " of file " + name + ": " + c.message));
    // Wherever the file goes wrong, the last two bus calls must be the restore. Only the tail is
    // compared, since the number of words written before the error differs by case.
    std::vector<BusCall> last2(bus().calls.end() - 2, bus().calls.end());
    EXPECT_EQ(last2, restoreSequence());
  }

  struct Check {
    const char* label;
    std::vector<uint16_t> words;
  };
  for (const Check& c : {Check{"length", badLength}, Check{"end byte", badEnd}, Check{"sync", badSync},
                         Check{"short", std::vector<uint16_t>(words.begin(), words.begin() + 100)}}) {
    SCOPED_TRACE(c.label);
    setRegister(kControl, kSavedControl);
    // Words written by an earlier case stay in the recorded registers. The short file stops after
    // 100 words, so without this the check would find the good word 1388 left by the sync case and
    // could pass.
    bus().registers.erase({Space::memory, kSlot, 0x1000 + 2776});
    const std::string name = file(std::string(c.label) + ".mcs", joinLines(lcaFileLines(c.words), "\n"));
    Register r = half(0x1000);
    EXPECT_EQ(r.write(name), -1);
    EXPECT_TRUE(loggedLine("5\t5\tLCA register found bad data in LCA memory: file " + name));
  }
}

TEST_F(FpgaLoad, SegmentRecordsAreNotChecked) {
  auto lines = lcaFileLines(acceptedBitstream());
  // The last argument puts the checksum off by 5, yet the load is expected to succeed. In a data
  // record, a checksum off by 1 fails.
  lines[0] = hexRecord(2, 0, {0x10, 0x00}, 5);
  const std::string name = file("segment.mcs", joinLines(lines, "\n"));
  Register r = half(0x1000);
  EXPECT_EQ(r.write(name), 0);
}

TEST_F(FpgaLoad, WordsThatDoNotReadBackFailTheLoad) {
  const std::string name = file("stuck.mcs", joinLines(lcaFileLines(acceptedBitstream()), "\n"));
  bus().inputs[{Space::memory, kSlot, 0x1000 + 2 * 9}] = 0xDEAD;
  Register r = half(0x1000);
  EXPECT_EQ(r.write(name), -1);
  EXPECT_TRUE(loggedLine("5\t5\tLCA register failed to load LCA memory: line 3 of file " + name +
                         ": word 9 did not read back as written"));
}

// The first half ends where the second begins (offset 8192): its file may
// not write on into the second half's memory.
TEST_F(FpgaLoad, AFirstHalfFileEndsBeforeTheSecondHalf) {
  const std::string name = file("long.mcs", joinLines(lcaFileLines(acceptedBitstream()), "\n"));
  Register r = half(0x1F00);  // room for 128 words, 16 records of 8
  EXPECT_EQ(r.write(name), -1);
  EXPECT_TRUE(loggedLine("5\t5\tLCA register failed to load LCA memory: line 18 of file " + name +
                         ": data beyond the 128 words of the half"));
  for (const BusCall& call : bus().calls) EXPECT_LT(call.offset, 0x2000) << call;
  EXPECT_EQ(r.read(), "");
}

// A file that cannot be opened leaves the module alone: its control
// register keeps its value.
TEST_F(FpgaLoad, AMissingFileNeverTouchesTheModule) {
  Register r = half(0x1000);
  const std::pair<std::string, std::string> cases[] = {
      {"/TORVA/lca/ft-default.mcs", "No such file or directory"}, {"", "no file name given"}};
  for (const auto& [name, reason] : cases) {
    EXPECT_EQ(r.write(name), -1);
    EXPECT_TRUE(loggedLine("5\t5\tLCA register unable to open file - " + name + " (" + reason + ")"));
    EXPECT_EQ(r.read(), "");
  }
  // No calls at all, not even reads: the file is opened before the control registers are looked
  // at.
  EXPECT_TRUE(bus().calls.empty());
}

TEST_F(FpgaLoad, ModuleFailuresFailTheLoad) {
  const auto words = acceptedBitstream();
  const std::string name = file("ft.mcs", joinLines(lcaFileLines(words), "\n"));
  struct Case {
    const char* label;
    RegisterKey failing;
    std::string message;  // the start of the line logged
  };
  const std::string unreachable = "5\t5\tLCA register cannot access the control registers in slot 4: file " + name;
  const Case cases[] = {
      {"control", {Space::memory, kSlot, kControl}, unreachable + " not loaded"},
      {"run control", {Space::memory, kSlot, kRunControl}, unreachable + " not loaded"},
      {"memory", {Space::memory, kSlot, 0x1000}, "5\t5\tLCA register failed to load LCA memory: line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The log is removed for each case, so a line logged by an earlier case cannot satisfy this
    // one.
    std::filesystem::remove(dir_.file("messages.log"));
    // Assigning replaces the whole set, so just one register fails at a time.
    bus().failing = {c.failing};
    Register r = half(0x1000);
    EXPECT_EQ(r.write(name), -1);
    bool found = false;
    for (const std::string& line : logged()) found = found || line.starts_with(c.message);
    EXPECT_TRUE(found) << torva::testing::readFile(dir_.file("messages.log"));
  }
  // With the failures cleared, the zero memory base is the only thing left to stop the load, and
  // it must do so before any bus call.
  bus().failing.clear();
  bus().memoryBase[kSlot] = 0;
  bus().calls.clear();
  Register r = half(0x1000);
  EXPECT_EQ(r.write(name), -1);
  EXPECT_TRUE(bus().calls.empty());
  EXPECT_TRUE(loggedLine("5\t5\tLCA register found no module memory in slot 4"));
}

TEST_F(FpgaLoad, ProgrammingWaitsABoundedTime) {
  const auto words = acceptedBitstream();
  const std::string name = file("ft.mcs", joinLines(lcaFileLines(words), "\n"));
  Register first = half(0x1000, name);
  Register second = half(0x3000, name);
  ASSERT_EQ(first.init(), 0);
  // The LCAs say programmed on the third look.
  bus().inputs.erase({Space::memory, kSlot, kStatus});
  bus().queuedReads[{Space::memory, kSlot, kStatus}] = {0, 0, 0x80};
  EXPECT_EQ(second.init(), 0);
  // Never programmed: the wait ends and the load fails.
  bus().calls.clear();
  EXPECT_EQ(second.write(name), -1);
  int polls = 0;
  for (const BusCall& call : bus().calls) polls += call.offset == kStatus;
  // 64 looks in the 1024 ms of the message come to 16 ms for each.
  EXPECT_EQ(polls, 64);
  EXPECT_TRUE(loggedLine("5\t5\tLCA register: LCAs in slot 4 not programmed after 1024 ms"));
  EXPECT_TRUE(loggedLine("5\t5\tLCA register failed to program LCAs"));
  EXPECT_EQ(second.read(), "");
  // A status that cannot be read fails at once.
  bus().failing.insert({Space::memory, kSlot, kStatus});
  bus().calls.clear();
  // Status is read only when programming, so this failure shows that the second half still counts
  // as loaded after its programming failed. A failed load of its words, by contrast, would have
  // cleared it.
  EXPECT_EQ(first.write(name), -1);
}

TEST_F(FpgaLoad, InitLoadsUnlessTheOldRecordLoadedTheSameFileThere) {
  const std::string name = file("ft.mcs", joinLines(lcaFileLines(acceptedBitstream()), "\n"));
  // With no -i and no old record there is nothing to load, and init succeeds without touching the
  // bus.
  Register bare = half(0x1000);
  EXPECT_EQ(bare.init(), 0);
  EXPECT_TRUE(bus().calls.empty());
  // Without -i, the name written is kept across a rebuild at the same place.
  ASSERT_EQ(bare.write(name), 0);
  bus().calls.clear();
  Register keeps = half(0x1000);
  EXPECT_EQ(keeps.init(&bare), 0);
  EXPECT_EQ(keeps.read(), name);
  // Two bytes further on is already another place: the name is not carried over, and with no -i
  // nothing is loaded.
  Register moved = half(0x1002);
  EXPECT_EQ(moved.init(&keeps), 0);
  EXPECT_EQ(moved.read(), "");
  EXPECT_TRUE(bus().calls.empty());
  Register previous = half(0x1000, name);
  ASSERT_EQ(previous.init(), 0);
  struct Case {
    const char* change;
    bool loads;
  };
  // The change is appended to a full attribute string, and the later option wins: -s4 followed by
  // -s5 gives slot 5. An empty change leaves slot, offset and file equal to those of previous, so
  // nothing is loaded.
  for (Case c : {Case{"", false}, Case{"-s5", true}, Case{"-o0x1002", true}}) {
    SCOPED_TRACE(c.change);
    // Slot 5 needs a memory base of its own, or the load there would fail for want of module
    // memory.
    bus().memoryBase[5] = 0x40300000;
    Register next(library());
    ASSERT_EQ(next.wtAttr("-s4 -o0x1000 -i" + name + " " + c.change), 0);
    bus().calls.clear();
    EXPECT_EQ(next.init(&previous), 0);
    EXPECT_EQ(bus().calls.empty(), !c.loads);
  }
}

TEST_F(FpgaLoad, AttributesAsWrittenAndShown) {
  Register r(library());
  EXPECT_EQ(r.rdAttr(), "-s0 -o0x0000 -i(NULL)");
  // A bad option makes the call return -1 but does not stop the others: the slot stays 0 while the
  // offset and file are taken.
  EXPECT_EQ(r.wtAttr("-s%d -o0x3000 -i/TORVA/lca/val-default.mcs"), -1);
  EXPECT_EQ(r.rdAttr(), "-s0 -o0x3000 -i/TORVA/lca/val-default.mcs");
  // The option letter may be upper case, and the unknown -x1 is passed over without an error. Only
  // the low 16 bits of the offset are kept, so 0x13000 becomes 0x3000.
  EXPECT_EQ(r.wtAttr("-S12 -o0x13000 -x1"), 0);
  EXPECT_EQ(r.rdAttr(), "-s12 -o0x3000 -i/TORVA/lca/val-default.mcs");
  // Slot 12 was accepted and 13 is refused, with the earlier slot left in place.
  EXPECT_EQ(r.wtAttr("-s13"), -1);
  EXPECT_EQ(r.rdAttr(), "-s12 -o0x3000 -i/TORVA/lca/val-default.mcs");
}

}  // namespace
}  // namespace torva::classes::testing
