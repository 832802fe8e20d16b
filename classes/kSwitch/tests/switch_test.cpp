// kSwitch against the recording vxi: every selection of every list written
// by name and read back, the rows' exclusive selections, the register
// layouts, the attribute options and the faults it must not have.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plugin_harness.h"
#include "selections.h"

namespace torva::classes::testing {
namespace {

std::string format(const char* pattern, int slot, int channel) {
  char text[200];
  std::snprintf(text, sizeof text, pattern, slot, channel);
  return text;
}

// The register offset an attribute text gives with -o (hexadecimal).
int offsetOf(const std::string& attributes) {
  return std::stoi(attributes.substr(attributes.find("-o") + 2), nullptr, 16);
}

class Switch : public ::testing::Test {
 protected:
  // The rows are process-wide: free each one (a selection in slot 0 is no
  // selection) so that no test sees another's.
  void SetUp() override {
    for (const char* row : {"a1", "a2", "d1", "d2", "d3", "d4", "p1", "p2", "v"}) {
      Register idle = reg(std::string("-s0 -o0x10 -dECC -m") + row);
      idle.write("0");
      idle.write("0");
    }
    fakeBus().reset();
  }
  FakeBus& bus() { return fakeBus(); }
  Register reg(const std::string& attributes) {
    Register r(classLibrary("kSwitch"));
    EXPECT_EQ(r.wtAttr(attributes), 0) << attributes;
    return r;
  }
  uint32_t& memory(int slot, int offset) { return bus().registers[{Space::memory, slot, offset}]; }
  std::vector<BusCall> reads() {
    std::vector<BusCall> found;
    for (const BusCall& call : bus().calls)
      if (call.routine == "vxiRead") found.push_back(call);
    return found;
  }
};

// The registers of one module output, one per channel, as the register
// tables give them (%d: slot, then channel).
struct Family {
  const char* attributes;
  int offset;
  uint32_t ownBits;  // the register bits this family's selections use
  std::vector<int> channels;
};

void PrintTo(const Family& f, std::ostream* out) { *out << f.attributes; }

const Family kFamilies[] = {
    {"-s%d -c%d -o0x30 -b0 -l16 -dGe -ma1", 0x30, 0x38C7, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"-s%d -c%d -o0x30 -b3 -l8 -dGe -ma2", 0x30, 0xC738, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"-s%d -c%d -o0x32 -b0 -l8 -dGe -md1", 0x32, 0x00FF, {0, 1, 2, 3, 4, 5, 6}},
    {"-s%d -c%d -o0x32 -b8 -l8 -dGe -md2", 0x32, 0xFF00, {0, 1, 2, 3, 4, 5, 6}},
    {"-s%d -c%d -o0x34 -b0 -l8 -dGe -mv", 0x34, 0x00FF, {1, 2, 3, 4, 5, 6}},
    {"-s%d -c%d -o0x30 -b0 -l8 -dBGO -ma1", 0x30, 0x00FF, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"-s%d -c%d -o0x30 -b8 -l8 -dBGO -ma2", 0x30, 0xFF00, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"-s%d -c%d -o0x32 -b0 -l8 -dBGO -md1", 0x32, 0x00FF, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"-s%d -c%d -o0x32 -b8 -l8 -dBGO -md2", 0x32, 0xFF00, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"-s%d -c%d -o0x34 -b0 -l8 -dBGO -mv", 0x34, 0x00FF, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"-s%d -c%d -o0x30 -b0 -l14 -dClover -ma1", 0x30, 0x38C7, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"-s%d -c%d -o0x30 -b3 -l13 -dClover -ma2", 0x30, 0xC738, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"-s%d -c%d -o0x32 -b0 -l8 -dClover -md1", 0x32, 0x00FF, {0, 1, 2, 3, 4, 5, 6}},
    {"-s%d -c%d -o0x32 -b8 -l8 -dClover -md2", 0x32, 0xFF00, {0, 1, 2, 3, 4, 5, 6}},
    {"-s%d -c%d -o0x34 -b0 -l8 -dClover -mv", 0x34, 0x00FF, {1, 2, 3, 4, 5, 6}},
    {"-s%d -c%d -o0x80 -b0 -l4 -dTrig -ma1", 0x80, 0x000F, {0}},
    {"-s%d -c%d -o0x82 -b0 -l8 -dTrig -md1", 0x82, 0x00FF, {0}},
};

// Entries that are not per channel, which other channels' registers of the
// same output may show too.
bool sharedEntry(const std::string& list, int entry) {
  if (list == "L2" || list == "L8") return entry >= 16;
  if (list == "L3" || list == "L5" || list == "L9") return entry >= 0x100;
  if (list == "L6") return entry < 0x100;
  return list == "L12";  // its supply voltages are the L9 ones
}

int detectorOf(const std::string& attributes) {
  auto at = attributes.find("-d");
  return detectorTypeNamed(attributes.substr(at + 2, attributes.find(' ', at) - at - 2));
}

int kindOf(const std::string& attributes) {
  return moduleRow(moduleRowNamed(attributes.substr(attributes.find("-m") + 2))).kind;
}

class SwitchFamilies : public Switch, public ::testing::WithParamInterface<Family> {};

// Every entry of the family's lists, written on every channel of a module,
// reads back as its name; the other channels' registers of that module do not
// show it as theirs; and the same output of the other module, written just
// before, has been cleared.
TEST_P(SwitchFamilies, EveryEntryRoundTripsAndExcludesTheOthers) {
  const Family& family = GetParam();
  const int slots[2] = {3, 4};
  std::vector<Register> registers[2];
  for (int s = 0; s < 2; ++s)
    for (int channel : family.channels)
      registers[s].push_back(reg(format(family.attributes, slots[s], channel)));
  int detector = detectorOf(family.attributes), kind = kindOf(family.attributes);
  int writes = 0;
  for (std::size_t c = 0; c < family.channels.size(); ++c) {
    const SelectionList* list = selectionList(detector, kind, family.channels[c]);
    ASSERT_NE(list, nullptr);
    for (const Selection& selection : list->entries) {
      int s = writes++ % 2;
      std::string where = std::string(selection.name) + " (" + list->label + ") on channel " +
                          std::to_string(family.channels[c]) + " of slot " +
                          std::to_string(slots[s]);
      ASSERT_EQ(registers[s][c].write(selection.name), 0) << where;
      EXPECT_EQ(registers[s][c].read(), selection.name) << where;
      for (std::size_t other = 0; other < family.channels.size(); ++other) {
        if (other == c) continue;
        auto shown = registers[s][other].read();
        if (sharedEntry(list->label, selection.entry) && shown != "Disconnected") continue;
        EXPECT_EQ(shown, "Disconnected") << where << ", read on channel " << family.channels[other];
      }
      if (writes > 1) {
        EXPECT_EQ(memory(slots[1 - s], family.offset) & family.ownBits, 0u)
            << "the previous selection in slot " << slots[1 - s] << " stayed, after " << where;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, SwitchFamilies, ::testing::ValuesIn(kFamilies));

TEST_F(Switch, WritesPlaceCodesWhereTheModuleExpectsThem) {
  struct Case {
    const char* attributes;
    uint32_t before;
    const char* text;
    uint32_t after;
    const char* shown;
  };
  const Case cases[] = {
      // Code in bits 0-2, entry in 11-13 (and 6-7); the other half kept.
      {"-s3 -c2 -o0x30 -b0 -l16 -dGe -ma1", 0xFFFF, "PoleZero", 0xC73A, "PoleZero"},
      {"-s3 -c2 -o0x30 -b3 -l8 -dGe -ma2", 0x0000, "BDC", 0x0220, "BDC"},
      {"-s3 -c2 -o0x30 -b3 -l8 -dGe -ma2", 0xFFFF, "BDC", 0x3AE7, "BDC"},
      // Clover registers start from what was last written (nothing), not
      // from the module.
      {"-s3 -c6 -o0x30 -b3 -l13 -dClover -ma2", 0xFFFF, "Input-a", 0x4600, "Input-a"},
      // A pair is group and entry part; Read never shows it.
      {"-s3 -c2 -o0x32 -b0 -l8 -dGe -md1", 0x0000, "3:5", 0x001D, "Disconnected"},
      {"-s3 -c5 -o0x32 -b0 -l8 -dGe -md1", 0x0000, "3:5", 0x001D, "CFDDirect"},
      {"-s3 -o0x82 -b0 -l8 -dTrig -md1", 0x0000, "1:2", 0x0042, "Disconnected"},
      {"-s3 -c1 -o0x32 -b8 -l8 -dGe -md2", 0xFFFF, "FTPulse", 0x07FF, "FTPulse"},
      // A name the list lacks clears the field.
      {"-s3 -c1 -o0x32 -b8 -l8 -dGe -md2", 0xFFFF, "Disconnected", 0x00FF, "Disconnected"},
      {"-s3 -c1 -o0x32 -b8 -l8 -dGe -md2", 0xFFFF, "polezero", 0x00FF, "Disconnected"},
      {"-s3 -c3 -o0x30 -b8 -l8 -dBGO -ma2", 0x00AB, "TAC", 0x53AB, "TAC"},
      {"-s3 -c3 -o0x32 -b0 -l8 -dBGO -md1", 0x0000, "RenOut", 0x005A, "RenOut"},
      // Monitors: channel groups, then the entries that are not per channel.
      {"-s3 -c6 -o0x34 -b0 -l8 -dGe -mv", 0x0000, "PDSGate", 0x003A, "PDSGate"},
      {"-s3 -c1 -o0x34 -b0 -l8 -dGe -mv", 0x0000, "TestGen", 0x0042, "TestGen"},
      {"-s3 -c1 -o0x34 -b0 -l8 -dGe -mv", 0x0000, "V+24", 0x007B, "V+24"},
      {"-s3 -c6 -o0x34 -b0 -l8 -dClover -mv", 0x0000, "Vcc+24", 0x007B, "Vcc+24"},
      {"-s3 -c5 -o0x34 -b0 -l8 -dClover -mv", 0x0000, "PDS-Gate", 0x001A, "PDS-Gate"},
      {"-s3 -c4 -o0x34 -b0 -l8 -dClover -mv", 0x0000, "PDS-Gate", 0x0079, "PDS-Gate"},
      {"-s3 -c3 -o0x34 -b0 -l8 -dBGO -mv", 0x0000, "TestGen", 0x0053, "TestGen"},
      // Channel 0 belongs to no group: its per-channel entries clear the field.
      {"-s3 -c0 -o0x34 -b0 -l8 -dGe -mv", 0xAB5A, "PoleZero", 0xAB00, "Disconnected"},
      {"-s3 -c0 -o0x34 -b0 -l8 -dClover -mv", 0x0000, "Pole-Zero", 0x0000, "Disconnected"},
      {"-s3 -c3 -o0x34 -b0 -l8 -dBGO -mv", 0x0000, "SumWidth", 0x0009, "SumWidth"},
      {"-s3 -c3 -o0x34 -b0 -l8 -dBGO -mv", 0x0000, "V-24", 0x0092, "V-24"},
      {"-s3 -c6 -o0x32 -b0 -l8 -dClover -md1", 0x0000, "TAC-Start", 0x0046, "TAC-Start"},
      {"-s3 -o0x80 -b0 -l4 -dTrig -ma1", 0x00F0, "TACout", 0x00FD, "TACout"},
      // Numbers for the other detector types; a whole register without -b/-l.
      {"-s3 -o0x258 -w32 -prw -b0 -l16 -dECC -mp1", 0xFFFF0000, "0x1234", 0xFFFF1234, "4660"},
      {"-s3 -o0x258 -w32 -b4 -l4 -dHRGe8x -mp2", 0x00000000, "9", 0x00000090, "9"},
      {"-s3 -o0x4020 -w32 -pwo -b0 -l0 -dTDR32V -md1", 0x12345678, "77", 0x0000004D, "77"},
  };
  for (const Case& c : cases) {
    SetUp();
    Register r = reg(c.attributes);
    int offset = offsetOf(c.attributes);
    memory(3, offset) = c.before;
    bus().calls.clear();
    EXPECT_EQ(r.write(c.text), 0) << c.attributes << " <- " << c.text;
    EXPECT_EQ(memory(3, offset), c.after) << c.attributes << " <- " << c.text;
    EXPECT_EQ(r.read(), c.shown) << c.attributes << " <- " << c.text;
  }
}

TEST_F(Switch, ASelectionIsWrittenTwiceAfterClearingTheRowsPrevious) {
  Register first = reg("-s3 -c1 -o0x32 -b0 -l8 -dGe -md1");
  Register second = reg("-s4 -c2 -o0x32 -b0 -l8 -dGe -md1");
  ASSERT_EQ(first.write("Pileup"), 0);
  memory(4, 0x32) = 0xAB00;
  bus().calls.clear();
  ASSERT_EQ(second.write("FTSample"), 0);
  EXPECT_EQ(bus().calls, (std::vector{memoryRead(3, 0x32, 16, 0x09), memoryWrite(3, 0x32, 16, 0),
                                      memoryWrite(3, 0x32, 16, 0), memoryRead(4, 0x32, 16, 0xAB00),
                                      memoryWrite(4, 0x32, 16, 0xAB22),
                                      memoryWrite(4, 0x32, 16, 0xAB22)}));
  EXPECT_EQ(first.read(), "Disconnected");
  EXPECT_EQ(second.read(), "FTSample");
}

// A text that cannot be written is refused before the row's previous
// selection is touched.
TEST_F(Switch, RefusedTextsLeaveThePreviousSelection) {
  Register selected = reg("-s3 -c1 -o0x30 -b0 -l16 -dGe -ma1");
  ASSERT_EQ(selected.write("UP4"), 0);
  struct Case {
    const char* attributes;
    const char* text;
  };
  const Case cases[] = {
      {"-s4 -c1 -o0x30 -b0 -l16 -dGe -ma1", "3:"},
      {"-s4 -c1 -o0x30 -b0 -l16 -dGe -ma1", ":5"},
      {"-s4 -c8 -o0x30 -b0 -l16 -dGe -ma1", "UP4"},   // no code for channel 8
      {"-s4 -c7 -o0x32 -b0 -l8 -dGe -ma1", "3:x"},
      {"-s4 -o0x30 -w16 -dTGIR -ma1", "ten"},  // a number type without a number
      {"-s4 -c1 -o0x30 -dGe -mp1", "UP4"},  // no list for this row
  };
  for (const Case& c : cases) {
    Register r = reg(c.attributes);
    bus().calls.clear();
    EXPECT_EQ(r.write(c.text), -1) << c.attributes << " <- " << c.text;
    EXPECT_TRUE(bus().calls.empty()) << c.attributes << " <- " << c.text;
  }
  // Registers whose attributes failed still exist; their Writes are refused.
  const Case badAttributes[] = {
      {"-s4 -c1 -o0x30 -b0 -l16 -dGamma -ma1", "UP4"},  // no detector type
      {"-s4 -c1 -o0x30 -b0 -l16 -dGe -mq", "UP4"},      // no row
      {"-s4 -c0 -o0x34 -b0 -l8 -dTrig -mv", "RwGeSumbus"},  // no list
  };
  for (const Case& c : badAttributes) {
    Register r(classLibrary("kSwitch"));
    r.wtAttr(c.attributes);
    bus().calls.clear();
    EXPECT_EQ(r.write(c.text), -1) << c.attributes;
    EXPECT_TRUE(bus().calls.empty()) << c.attributes;
  }
  EXPECT_EQ(selected.read(), "UP4");
}

TEST_F(Switch, PerChannelMonitorEntriesOutsideTheChannelGroupsAreRefused) {
  for (const char* attributes : {"-s3 -c7 -o0x34 -b0 -l8 -dGe -mv", "-s3 -c7 -o0x34 -b0 -l8 -dClover -mv",
                                 "-s3 -c9 -o0x34 -b0 -l8 -dBGO -mv"}) {
    Register r = reg(attributes);
    bus().calls.clear();
    std::string name = std::string(attributes).find("BGO") != std::string::npos ? "TestGen"
                       : std::string(attributes).find("Ge") != std::string::npos ? "PoleZero"
                                                                                    : "Pole-Zero";
    EXPECT_EQ(r.write(name), -1) << attributes;
    EXPECT_TRUE(bus().calls.empty()) << attributes;
  }
  // Entries that are not per channel still work on any channel.
  Register r = reg("-s3 -c0 -o0x34 -b0 -l8 -dGe -mv");
  EXPECT_EQ(r.write("Watchdog"), 0);
  EXPECT_EQ(r.read(), "Watchdog");
}

// A previous selection whose module no longer answers fails this Write but
// does not block the row for good.
TEST_F(Switch, UnreachablePreviousSelectionIsForgotten) {
  Register gone = reg("-s3 -c1 -o0x30 -b0 -l16 -dGe -ma1");
  Register next = reg("-s4 -c1 -o0x30 -b0 -l16 -dGe -ma1");
  ASSERT_EQ(gone.write("UP4"), 0);
  bus().failing.insert({Space::memory, 3, 0x30});
  EXPECT_EQ(next.write("TAC"), -1);
  EXPECT_EQ(next.write("TAC"), 0);
  EXPECT_EQ(next.read(), "TAC");
}

// Clover and ADC6414V registers are never read from the module; each keeps
// its own last value, and the two halves of a Clover analog register share
// theirs.
TEST_F(Switch, UnreadableRegistersKeepTheirValueHere) {
  Register first = reg("-s5 -o0xd2 -w16 -pwo -b0 -l16 -dADC6414V -md1");
  Register second = reg("-s5 -o0xdc -w16 -pwo -b0 -l16 -dADC6414V -md2");
  memory(5, 0xd2) = 0xEEEE;  // what the module would give back is never asked for
  EXPECT_EQ(first.read(), "0");
  ASSERT_EQ(first.write("5"), 0);
  ASSERT_EQ(second.write("7"), 0);
  EXPECT_EQ(first.read(), "5");
  EXPECT_EQ(second.read(), "7");
  Register low = reg("-s5 -c1 -o0x30 -b0 -l14 -dClover -ma1");
  Register high = reg("-s5 -c2 -o0x30 -b3 -l13 -dClover -ma2");
  ASSERT_EQ(low.write("TFA-Input"), 0);
  ASSERT_EQ(high.write("4MeV-PDS"), 0);
  EXPECT_EQ(low.read(), "TFA-Input");
  EXPECT_EQ(high.read(), "4MeV-PDS");
  ASSERT_EQ(low.init(), 0);
  EXPECT_EQ(low.read(), "Disconnected");
  EXPECT_EQ(high.read(), "4MeV-PDS");
  EXPECT_TRUE(reads().empty());
}

TEST_F(Switch, InitClearsItsFieldUnlessThePreviousRegisterMatches) {
  struct Case {
    const char* attributes;
    uint32_t before;
    uint32_t after;
  };
  const Case cases[] = {
      {"-s3 -c1 -o0x30 -b0 -l16 -dGe -ma1", 0xFFFF, 0xC738},
      {"-s3 -c1 -o0x30 -b3 -l8 -dGe -ma2", 0xFFFF, 0x38C7},
      {"-s3 -c1 -o0x32 -b8 -l8 -dGe -md2", 0xFFFF, 0x00FF},
      {"-s3 -o0x20 -w16 -prw -b0 -l0 -dCsI -mv", 0xFFFF, 0x0000},
  };
  for (const Case& c : cases) {
    Register r = reg(c.attributes);
    int offset = offsetOf(c.attributes);
    memory(3, offset) = c.before;
    bus().calls.clear();
    EXPECT_EQ(r.init(), 0) << c.attributes;
    EXPECT_EQ(bus().calls, (std::vector{memoryRead(3, offset, 16, c.before),
                                        memoryWrite(3, offset, 16, c.after),
                                        memoryWrite(3, offset, 16, c.after)}))
        << c.attributes;
  }
  struct Rebuild {
    const char* change;
    bool touches;
  };
  const Rebuild rebuilds[] = {
      {"", false},      {"-l8", false}, {"-w32", false}, {"-c2", true},   {"-o0x34", true},
      {"-b1", true},    {"-a0x10", true}, {"-z0x10", true}, {"-dBGO", true}, {"-ma2", true},
  };
  for (const Rebuild& c : rebuilds) {
    Register previous = reg("-s3 -c1 -o0x30 -b0 -l16 -dGe -ma1");
    Register next = reg(std::string("-s3 -c1 -o0x30 -b0 -l16 -dGe -ma1 ") + c.change);
    bus().calls.clear();
    EXPECT_EQ(next.init(&previous), 0) << c.change;
    EXPECT_EQ(!bus().calls.empty(), c.touches) << c.change;
  }
}

TEST_F(Switch, ReadFailures) {
  Register r = reg("-s3 -c1 -o0x30 -b0 -l16 -dGe -ma1");
  bus().failing.insert({Space::memory, 3, 0x30});
  EXPECT_EQ(r.read(), std::nullopt);
  EXPECT_EQ(r.init(), -1);
  EXPECT_EQ(r.write("UP4"), -1);
  Register unknown(classLibrary("kSwitch"));
  unknown.wtAttr("-s3 -o0x40 -dDemon -ma1");
  EXPECT_EQ(unknown.read(), std::nullopt);
  Register noList(classLibrary("kSwitch"));
  noList.wtAttr("-s3 -o0x40 -dGe -mp1");
  EXPECT_EQ(noList.read(), std::nullopt);
}

TEST_F(Switch, AttributeOptions) {
  struct Case {
    const char* text;  // applied to a record given "-s5 -c2 -o0x30 -w32 -b3 -l8 -dBGO -ma2"
    int result;
    const char* shown;
  };
  const Case cases[] = {
      {"", 0, "-s5 -c2 -o0x0030 -w32 -l8 -b3 -dBGO -ma2"},
      {"-s3 -c2 -o0x30 -b0 -l16 -dGe -ma1", 0, "-s3 -c2 -o0x0030 -w16 -l16 -b0 -dGe -ma1"},
      {"-S=4 -C 1 -O=0x1000 -B5 -L3 -dicare -mA1", -1, "-s4 -c1 -o0x1000 -w16 -l3 -b5 -dICARE -m"},
      {"-dGe -mv", 0, "-s5 -c2 -o0x0030 -w32 -l8 -b3 -dGe -mv"},
      {"-prw -w8", 0, "-s5 -c2 -o0x0030 -w8 -l8 -b3 -dBGO -ma2"},
      // -s resets width and length whatever its value; 13 keeps the slot.
      {"-s13", -1, "-s5 -c2 -o0x0030 -w16 -l0 -b3 -dBGO -ma2"},
      {"-b32", -1, "-s5 -c2 -o0x0030 -w32 -l8 -b3 -dBGO -ma2"},
      {"-l33 -b31", -1, "-s5 -c2 -o0x0030 -w32 -l8 -b31 -dBGO -ma2"},
      {"-w33", -1, "-s5 -c2 -o0x0030 -w32 -l8 -b3 -dBGO -ma2"},
      {"-dGamma", -1, "-s5 -c2 -o0x0030 -w32 -l8 -b3 -d? -ma2"},
      {"-d", -1, "-s5 -c2 -o0x0030 -w32 -l8 -b3 -d? -ma2"},
      {"-mx", -1, "-s5 -c2 -o0x0030 -w32 -l8 -b3 -dBGO -m"},
      {"-mx -dGe", -1, "-s5 -c2 -o0x0030 -w32 -l8 -b3 -dGe -m"},
      {"-dGe -mx", -1, "-s5 -c2 -o0x0030 -w32 -l8 -b3 -dGe -m"},
      // Letters kSwitch does not know, and a dash without a letter.
      {"-e1 -c4", -1, "-s5 -c4 -o0x0030 -w32 -l8 -b3 -dBGO -ma2"},
      {"-i0", -1, "-s5 -c2 -o0x0030 -w32 -l8 -b3 -dBGO -ma2"},
      {"-3", -1, "-s5 -c2 -o0x0030 -w32 -l8 -b3 -dBGO -ma2"},
      {"-c1 -", -1, "-s5 -c1 -o0x0030 -w32 -l8 -b3 -dBGO -ma2"},
      {"-o", -1, "-s5 -c2 -o0x0030 -w32 -l8 -b3 -dBGO -ma2"},
  };
  for (const Case& c : cases) {
    Register r = reg("-s5 -c2 -o0x30 -w32 -b3 -l8 -dBGO -ma2");
    EXPECT_EQ(r.wtAttr(c.text), c.result) << c.text;
    EXPECT_EQ(r.rdAttr(), c.shown) << c.text;
  }
}

// Every detector type's name, as RdAttr prints it, is read back as that type
// (the loose match alone would take QDC6412V for QDC6414V).
TEST_F(Switch, DetectorNamesReadBackAsTheirType) {
  for (int type = 0; type < kUnknownDetector; ++type) {
    std::string name = detectorName(type);
    Register r = reg("-s1 -d" + name);
    EXPECT_EQ(r.rdAttr(), "-s1 -c0 -o0x0000 -w16 -l0 -b0 -d" + name + " -ma1") << name;
  }
  struct Case {
    const char* text;
    const char* type;
  };
  const Case spellings[] = {
      {"germanium", "Ge"}, {"Germanium.a", "Ge"},  {"Ge", "Ge"},       {"BgoBall", "BGO"},
      {"HRGe8x", "HRGe8x"}, {"Icare", "ICARE"},    {"Clov", "Clover"}, {"Trig", "Trig"},
      {"TriggerMK2", "TriggerMK2"}, {"QDC6412V", "QDC6412V"}, {"QDC6413V", "QDC6414V"},
      {"cluster", "Cluster"}, {"Demon", "?"},
  };
  for (const Case& c : spellings) {
    Register r(classLibrary("kSwitch"));
    r.wtAttr(std::string("-s1 -d") + c.text);
    EXPECT_NE(r.rdAttr()->find(std::string("-d") + c.type + " "), std::string::npos) << c.text;
  }
}

}  // namespace
}  // namespace torva::classes::testing
