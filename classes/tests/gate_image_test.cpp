// kGateImage against the recording vxi: the BCR2 handshake, the data bytes
// of an MCS file on the data port, the done bit, and downloads that fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "intel_hex.h"
#include "loader_fixture.h"

namespace torva::classes::testing {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

constexpr int kSlot = 5;
constexpr int kBcr2 = 0x204;
constexpr int kStatus = 0x208;
constexpr int kInit = 0x234;
constexpr int kDataPort = 0x300;

BusCall readNI(int offset, uint32_t value) { return {"vxiReadNI", kSlot, 0, offset, 16, value}; }
BusCall writeNI(int offset, uint32_t value) { return {"vxiWriteNI", kSlot, 0, offset, 16, value}; }

// BCR2 holding 0x0001: bits 5, 3 and a pulse on 4 set before the download.
const std::vector<BusCall> kHandshake = {
    readNI(kBcr2, 0x01), writeNI(kBcr2, 0x21), readNI(kBcr2, 0x21), writeNI(kBcr2, 0x29),
    readNI(kBcr2, 0x29), writeNI(kBcr2, 0x39), writeNI(kBcr2, 0x29), readNI(kInit, 1)};
// ... and bit 5, then bits 3-5, cleared after it.
const std::vector<BusCall> kEnd = {writeNI(kBcr2, 0x09), writeNI(kBcr2, 0x01)};

std::vector<BusCall> bytesSent(const std::vector<uint8_t>& bytes) {
  std::vector<BusCall> calls;
  for (uint8_t b : bytes) {
    calls.push_back(writeNI(kDataPort, b));
    calls.push_back(readNI(kStatus, 0));
  }
  return calls;
}

std::vector<BusCall> joined(std::initializer_list<std::vector<BusCall>> parts) {
  std::vector<BusCall> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Its first record is a data record, whose bytes are never sent: the first
// record of an MCS file is its address record and is always passed over.
const std::vector<std::string> kMcsLines = {
    hexRecord(0, 0, {0xEE, 0xEE}), hexRecord(0, 2, {0x01, 0x02, 0xab, 0xCD}),
    hexRecord(0, 6, {0xAA, 0xBB}), endRecord(), hexRecord(0, 8, {0x77})};

class GateImage : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    bus().memoryBase[kSlot] = 0x40500000;
    bus().registers[{Space::memory, kSlot, kBcr2}] = 0x0001;
    bus().inputs[{Space::memory, kSlot, kInit}] = 1;
  }
  Register trigger(const std::string& attributes = "-s5") {
    Register r(classLibrary("kGateImage"));
    EXPECT_EQ(r.wtAttr(attributes), 0);
    return r;
  }
};

TEST_F(GateImage, DownloadSendsTheDataBytesBetweenTheHandshakes) {
  for (const char* end : {"\n", "\r\n"}) {
    SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
    bus().calls.clear();
    bus().registers[{Space::memory, kSlot, kBcr2}] = 0x0001;
    const std::string name = file(end[0] == '\r' ? "crlf.mcs" : "lf.mcs", joinLines(kMcsLines, end));
    Register r = trigger();
    EXPECT_EQ(r.read(), "Internal_LCA_Program");
    CaptureStdout();
    EXPECT_EQ(r.write(name), 0);
    std::string printed = GetCapturedStdout();
    EXPECT_EQ(bus().calls, joined({kHandshake, bytesSent({0x01, 0x02, 0xAB, 0xCD, 0xAA, 0xBB}), kEnd}));
    const std::size_t size = joinLines(kMcsLines, "\n").size();
    // The file is read before the module is touched.
    EXPECT_EQ(printed, "Connecting to file " + name + " ..... \n"
                       "File " + name + " opened and " + std::to_string(size) +
                       " bytes read into a buffer.\n"
                       "1:BCR2 = 0001 \n2:BCR2 = 0021 \n3:BCR2 = 0029 \n"
                       "4:BCR2 = 0029, starting download\n"
                       "6 bytes written, at slot 5, address 0x300\n");
    EXPECT_EQ(r.read(), name);
  }
}

TEST_F(GateImage, TheDoneBitEndsTheLoadAfterItsRecord) {
  const std::string name = file("done.mcs", joinLines(kMcsLines, "\n"));
  bus().queuedReads[{Space::memory, kSlot, kStatus}] = {0};
  bus().inputs[{Space::memory, kSlot, kStatus}] = 0x08;
  Register r = trigger();
  CaptureStdout();
  EXPECT_EQ(r.write(name), 0);
  std::string printed = GetCapturedStdout();
  std::vector<BusCall> sent = bytesSent({0x01, 0x02, 0xAB, 0xCD});
  sent[3].value = sent[5].value = sent[7].value = 0x08;
  EXPECT_EQ(bus().calls, joined({kHandshake, sent, kEnd}));
  EXPECT_NE(printed.find("Done set, bytes written = 2 \n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("4 bytes written, at slot 5"), std::string::npos) << printed;
}

TEST_F(GateImage, ALargeFileDownloadsWhole) {
  std::vector<std::string> lines = {hexRecord(4, 0, {0, 0})};
  std::vector<uint8_t> record(16);
  for (int i = 0; i < 6000; ++i) {
    for (int b = 0; b < 16; ++b) record[b] = static_cast<uint8_t>(i + b);
    lines.push_back(hexRecord(0, static_cast<uint16_t>(16 * i), record));
  }
  lines.push_back(endRecord());
  const std::string contents = joinLines(lines, "\r\n");
  ASSERT_GT(contents.size(), 87040u);
  const std::string name = file("large.mcs", contents);
  Register r = trigger();
  CaptureStdout();
  EXPECT_EQ(r.write(name), 0);
  EXPECT_NE(GetCapturedStdout().find("96000 bytes written"), std::string::npos);
  EXPECT_EQ(writes().size(), 6 + 96000u);
  EXPECT_EQ(writes()[4 + 16 * 5999 + 15], writeNI(kDataPort, static_cast<uint8_t>(5999 + 15)));
}

TEST_F(GateImage, TheModulesOwnProgramIsNeverDownloaded) {
  Register r = trigger();
  EXPECT_EQ(r.write("Internal_LCA_Program"), 0);
  EXPECT_EQ(r.read(), "Internal_LCA_Program");
  const std::string name = file("own.mcs", joinLines(kMcsLines, "\n"));
  CaptureStdout();
  ASSERT_EQ(r.write(name), 0);
  GetCapturedStdout();
  bus().calls.clear();
  EXPECT_EQ(r.write("Internal_LCA_Program"), 0);
  EXPECT_EQ(r.read(), name);
  EXPECT_TRUE(bus().calls.empty());
}

// Downloads that fail: -1, the reason printed and logged with the file and
// slot, and the name kept (it says what the LCA was last given). A file that
// cannot be downloaded is found out before the handshake, so the module is
// never touched for it.
TEST_F(GateImage, FailedDownloads) {
  const std::string good = file("good.mcs", joinLines(kMcsLines, "\n"));
  const std::string missing = dir_.file("missing.mcs");
  auto bad = [&](const char* name, const std::string& contents) { return file(name, contents); };
  // How far the download got.
  enum class Reached { nothing, handshake, download };
  struct Case {
    const char* label;
    std::string attributes;
    std::string name;
    std::function<void(FakeBus&)> module;
    std::string printed;  // a part of what is printed, and (without its spacing) of the line logged
    Reached reached;
  };
  const std::string record = hexRecord(0, 0, {1, 2, 3, 4});
  const std::string head = hexRecord(4, 0, {0, 0}) + "\n";
  const Case cases[] = {
      {"slot 0", "-s0", good, {}, " Slot 0 is NOT a Trigger module ! ", Reached::nothing},
      {"no module", "-s7", good, {}, "No module at Slot 7 \n ", Reached::nothing},
      {"missing", "-s5", missing, {}, "Unable to open " + missing + " (No such file or directory) \n",
       Reached::nothing},
      {"empty", "-s5", bad("empty.mcs", ""), {}, "Error reading file " + dir_.file("empty.mcs") + ".\n",
       Reached::nothing},
      {"directory", "-s5", dir_.path(), {},
       "Unable to open " + dir_.path() + " (a directory, not a regular file) \n", Reached::nothing},
      {"not mcs", "-s5", bad("text.mcs", "hello\n"), {},
       "Error file " + dir_.file("text.mcs") + " does not start with :. Is it an mcs file?.\n",
       Reached::nothing},
      {"init low", "-s5", good, [](FakeBus& b) { b.inputs[{Space::memory, kSlot, kInit}] = 0; },
       " Init has not gone high after 2000 tests \n", Reached::handshake},
      {"bcr2 fails", "-s5", good, [](FakeBus& b) { b.failing.insert({Space::memory, kSlot, kBcr2}); },
       "BCR2 of slot 5 cannot be accessed \n", Reached::handshake},
      {"cut short", "-s5", bad("cut.mcs", head + record.substr(0, 13)), {},
       "Error in file " + dir_.file("cut.mcs") + " line 2: record cut short \n", Reached::download},
      {"cut header", "-s5", bad("cuthead.mcs", head + ":0400"), {},
       "Error in file " + dir_.file("cuthead.mcs") + " line 2: record cut short \n", Reached::download},
      {"bad byte", "-s5", bad("byte.mcs", head + ":040000000102zz04F2\n"), {},
       "Error in file " + dir_.file("byte.mcs") + " line 2: data byte malformed \n", Reached::download},
      {"no checksum", "-s5", bad("sum.mcs", head + ":0400000001020304\n" + endRecord()), {},
       "line 2: checksum missing \n", Reached::download},
      {"two on a line", "-s5", bad("two.mcs", head + record + record + "\n"), {},
       "line 2: record does not end its line \n", Reached::download},
      {"port fails", "-s5", good, [](FakeBus& b) { b.failing.insert({Space::memory, kSlot, kDataPort}); },
       "line 2: data port write failed \n", Reached::download},
      {"status fails", "-s5", good, [](FakeBus& b) { b.failing.insert({Space::memory, kSlot, kStatus}); },
       "line 2: status read failed \n", Reached::download},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    std::filesystem::remove(dir_.file("messages.log"));
    if (c.module) c.module(bus());
    Register r = trigger(c.attributes);
    CaptureStdout();
    EXPECT_EQ(r.write(c.name), -1);
    std::string printed = GetCapturedStdout();
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    const std::size_t first = c.printed.find_first_not_of(" \n");
    const std::string reason = c.printed.substr(first, c.printed.find_last_not_of(" \n") + 1 - first);
    const std::string where = " (downloading " + c.name + " into slot " + c.attributes.substr(2) + ")";
    const std::vector<std::string> lines = logged();
    ASSERT_EQ(lines.size(), 1u) << torva::testing::readFile(dir_.file("messages.log"));
    EXPECT_TRUE(lines[0].starts_with("5\t5\tkGateImage: ")) << lines[0];
    EXPECT_NE(lines[0].find(reason + where), std::string::npos) << lines[0];
    EXPECT_EQ(r.read(), c.name);
    switch (c.reached) {
      case Reached::nothing:
        EXPECT_TRUE(writes().empty());
        break;
      case Reached::handshake:
        for (const BusCall& call : bus().calls) EXPECT_NE(call.offset, kDataPort);
        EXPECT_EQ(printed.find("bytes written"), std::string::npos) << printed;
        break;
      case Reached::download: {
        EXPECT_NE(printed.find("Error writing data to the LCA, -1 \n-1 bytes written, at slot 5, address 0x300\n"),
                  std::string::npos) << printed;
        std::vector<BusCall> last2(bus().calls.end() - 2, bus().calls.end());
        EXPECT_EQ(last2, kEnd);
        break;
      }
    }
  }
}

TEST_F(GateImage, InitMayWaitForTheWholeTwoThousandReads) {
  const std::string name = file("slow.mcs", joinLines(kMcsLines, "\n"));
  bus().inputs.erase({Space::memory, kSlot, kInit});
  bus().queuedReads[{Space::memory, kSlot, kInit}] = std::deque<uint32_t>(1999, 0);
  bus().queuedReads[{Space::memory, kSlot, kInit}].push_back(1);
  Register r = trigger();
  CaptureStdout();
  EXPECT_EQ(r.write(name), 0);
  GetCapturedStdout();
}

// Each old register is handed to one Init, as at a rebuild.
TEST_F(GateImage, InitDownloadsUnlessTheOldRecordDownloadedTheSameFile) {
  const std::string name = file("init.mcs", joinLines(kMcsLines, "\n"));
  Register bare = trigger();
  EXPECT_EQ(bare.init(), 0);
  EXPECT_TRUE(bus().calls.empty());
  bus().memoryBase[6] = 0x40600000;
  bus().inputs[{Space::memory, 6, kInit}] = 1;
  struct Case {
    bool initial;  // both registers name the file with -i
    const char* slot;  // of the new register
    bool downloads;
    bool named;  // the new register names the file afterwards
  };
  // A register without -i, as the register tables define it, keeps the name
  // downloaded through it across a rebuild, unless it moved.
  const Case cases[] = {{true, "-s5", false, true}, {true, "-s6", true, true},
                        {false, "-s5", false, true}, {false, "-s6", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.initial ? "-i " : "") + c.slot);
    const std::string initial = c.initial ? " -i" + name : "";
    Register previous = trigger("-s5" + initial);
    Register next = trigger(c.slot + initial);
    EXPECT_EQ(rebuild(previous, next, name, c.initial), 0);
    EXPECT_EQ(bus().calls.empty(), !c.downloads);
    EXPECT_EQ(next.read(), c.named ? name : "Internal_LCA_Program");
    EXPECT_EQ(next.rdAttr(), c.slot + (c.initial ? " -i" + name : " -i(NULL)"));
    // ParamServer frees the old record's block alone after a rebuild: the
    // names it held are freed by Init, whether taken over or not.
    EXPECT_EQ(previous.rdAttr(), "-s5 -i(NULL)");
    EXPECT_EQ(previous.read(), "Internal_LCA_Program");
  }
}

}  // namespace
}  // namespace torva::classes::testing
