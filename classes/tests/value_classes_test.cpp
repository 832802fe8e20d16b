// kAnalogOut, kTiming, kScaled and kAnalogIn against the recording vxi.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_harness.h"

namespace torva::classes::testing {
namespace {

// Drives the four value classes through attribute text, reads and writes, and compares the bus
// traffic they cause with an exact expected list of calls. A test builds its register with reg(),
// which applies the attributes and then clears the recorded calls, so what follows is the traffic
// of init, read or write alone. The fake bus is one shared object, reset before each test. Its
// registers, inputs, queued reads and failing addresses are set to play the hardware's part. The
// expected numbers follow from the calibration, two raw:value points joined by a straight line.
class ValueClasses : public ::testing::Test {
 protected:
  void SetUp() override { fakeBus().reset(); }
  FakeBus& bus() { return fakeBus(); }
  // Puts a value behind an address by assigning the bus's register entry directly, so no call is
  // recorded and a later comparison of calls sees only the register's own traffic.
  void setMemory(int slot, int offset, uint32_t value) {
    bus().registers[{Space::memory, slot, offset}] = value;
  }
  // Refused attributes are reported with EXPECT because gtest's ASSERT macros need a void
  // function; the test goes on with the register as it then is.
  Register reg(const char* cls, const std::string& attributes) {
    Register r(classLibrary(cls));
    EXPECT_EQ(r.wtAttr(attributes), 0) << cls << " " << attributes;
    bus().calls.clear();
    return r;
  }
};

// A register given every option prints attributes that make an equal record.
TEST_F(ValueClasses, AttributesPrintedParseBackToTheSameRecord) {
  const std::pair<const char*, const char*> cases[] = {
      {"kAnalogOut", "-s5 -c2 -a0x40 -z0x20 -o0x6 -w32 -prw -qm -uV -d3 "
                     "-r0x10:-1V,0x1010:1V -i0.5V"},
      {"kAnalogOut", "-s5 -o0x6 -w8 -pwo -q -ux -d0 -r0:0x,0xff:255x -i0x80"},
      {"kTiming", "-s1 -o0x7b -qn -us -d1 -r0:0s,0xff:255ns -i100ns"},
      {"kScaled", "-s4 -c1 -a0x20 -z0x40 -o0x2 -g0x6 -b3 -qk -ueV -d1 "
                  "-r0x10:0eV,0x110:256keV -R0x0:0eV,0x100:512keV -I1 -i128keV"},
      {"kScaled", "-s4 -c1 -a0x20 -z0x40 -o0x2 -G0x6 -b3 -qk -ueV -d1 "
                  "-r0x10:0eV,0x110:256keV -R0x0:0eV,0x100:512keV -I1 -i128keV"},
      {"kAnalogIn", "-n16 -qm -uV -d2 -r0:-5V,0x8000:5.24288V"},
  };
  // The calls are not cleared between cases, so a call made by one case also fails the check in
  // those after it. The text is asserted to exist before it is dereferenced.
  for (auto [cls, attributes] : cases) {
    Register given(classLibrary(cls));
    ASSERT_EQ(given.wtAttr(attributes), 0) << attributes;
    auto text = given.rdAttr();
    ASSERT_TRUE(text) << attributes;
    Register again(classLibrary(cls));
    EXPECT_EQ(again.wtAttr(*text), 0) << *text;
    EXPECT_EQ(again.bytes(), given.bytes()) << attributes << "\n printed as " << *text;
    EXPECT_TRUE(bus().calls.empty()) << "RdAttr touched the bus: " << cls;
  }
}

// With "-pro", write and init both fail without reaching the bus, while read does go there. Raw
// 0x800 is 2048, and 2048 * 100 / 4095 = 50.01, shown as "50 s" with no decimals.
TEST_F(ValueClasses, AnalogOutReadOnlyTableRegister) {
  Register r = reg("kAnalogOut", "-s3 -o0x94 -w16 -pro -q -us -d0 -r0:0s,0xfff:100s");
  EXPECT_EQ(r.rdAttr(), "-s3 -c0 -a0x000000 -z0x0100 -o0x000094  -w16 -pro -q  -us -d0 "
                        "-r=0x0000:0 s,0x0fff:100 s -i0 s");
  EXPECT_EQ(r.write("50s"), -1);
  EXPECT_EQ(r.init(), -1);
  EXPECT_TRUE(bus().calls.empty());
  setMemory(3, 0x94, 0x800);
  EXPECT_EQ(r.read(), "50 s");
  EXPECT_EQ(bus().calls, std::vector{memoryRead(3, 0x94, 16, 0x800)});
}

TEST_F(ValueClasses, AnalogOutWritesClampedRawsAtTheCardOffset) {
  struct Case {
    const char* text;
    int result;
    std::vector<BusCall> calls;
    const char* readBack;  // answered from the shadow in "wo"
  };
  // The address is base 0x1000 + channel 3 * stride 0x100 + offset 0x14 = 0x1314, and one raw step
  // is 1 mV. A number with 0x is a raw, so 0x20 gives 32 mV; "12" without a unit is a value in
  // volts, and its raw 12000 is clamped to 0xfff. Values below the table clamp to 0.
  const Case cases[] = {
      {"1.5V", 0, {memoryWrite(1, 0x1314, 16, 1500)}, "1500.0mV"},
      {"250mV", 0, {memoryWrite(1, 0x1314, 16, 250)}, "250.0mV"},
      {"0x5000", 0, {memoryWrite(1, 0x1314, 16, 0xfff)}, "4095.0mV"},
      {"0x20", 0, {memoryWrite(1, 0x1314, 16, 0x20)}, "32.0mV"},
      {"12", 0, {memoryWrite(1, 0x1314, 16, 0xfff)}, "4095.0mV"},
      {"-3V", 0, {memoryWrite(1, 0x1314, 16, 0)}, "0.0mV"},
      {"1e300V", 0, {memoryWrite(1, 0x1314, 16, 0xfff)}, "4095.0mV"},
      // No number at all: refused, nothing written, the shadow kept.
      {"volts", -1, {}, "7.0mV"},
      {"", -1, {}, "7.0mV"},
      {"nan", -1, {}, "7.0mV"},
      // Nor does a value without a finite size.
      {"inf", -1, {}, "7.0mV"},
      {"-infV", -1, {}, "7.0mV"},
      {"1e308kV", -1, {}, "7.0mV"},
  };
  for (const Case& c : cases) {
    Register r = reg("kAnalogOut",
                     "-s1 -c3 -a0x1000 -z0x100 -o0x14 -w16 -pwo -qm -uV -d1 -r0:0V,0xfff:4.095V "
                     "-i0x7");
    // Init puts the initial raw 7 into the shadow, which is why a refused write reads back as
    // "7.0mV" below.
    ASSERT_EQ(r.init(), 0);
    bus().calls.clear();
    EXPECT_EQ(r.write(c.text), c.result) << c.text;
    EXPECT_EQ(bus().calls, c.calls) << c.text;
    EXPECT_EQ(r.read(), c.readBack) << c.text;
    EXPECT_EQ(bus().calls, c.calls) << "a wo Read touched the bus";
  }
}

TEST_F(ValueClasses, SlotResetsBaseAndStrideWhereverItStands) {
  const char* calibration = " -w16 -pwo -q -uV -d0 -r0:0V,0xff:255V";
  Register badSlotFirst(classLibrary("kAnalogOut"));
  ASSERT_EQ(badSlotFirst.wtAttr(std::string("-s2") + calibration), 0);
  // The refused slot 13 leaves slot 2 in place but still resets the stride from 0x40 to 0x100, and
  // the -a0x100 after it is applied although the call returns -1.
  EXPECT_EQ(badSlotFirst.wtAttr("-z0x40 -s13 -a0x100"), -1);
  EXPECT_EQ(badSlotFirst.rdAttr()->substr(0, 38), "-s2 -c0 -a0x000100 -z0x0100 -o0x000000");
  Register slotLast(classLibrary("kAnalogOut"));
  // Here the accepted slot comes last, so it wipes the base and stride given before it. Attribute
  // text that sets either must name the slot first.
  ASSERT_EQ(slotLast.wtAttr(std::string("-a0x100 -z0x40 -s3") + calibration), 0);
  EXPECT_EQ(slotLast.rdAttr()->substr(0, 38), "-s3 -c0 -a0x000000 -z0x0100 -o0x000000");
}

TEST_F(ValueClasses, AnalogOutBusFailures) {
  Register wo = reg("kAnalogOut", "-s1 -o0x10 -w16 -pwo -q -uV -d0 -r0:0V,0xff:255V");
  bus().failing.insert({Space::memory, 1, 0x10});
  EXPECT_EQ(wo.write("9V"), -1);
  EXPECT_EQ(wo.read(), "9 V");  // the shadow holds what was attempted
  Register rw = reg("kAnalogOut", "-s1 -o0x10 -w16 -prw -q -uV -d0 -r0:0V,0xff:255V");
  EXPECT_EQ(rw.read(), std::nullopt);
  EXPECT_EQ(rw.init(), -1);
  // Without -w the attributes are still accepted; the lacking width only shows when a write fails.
  Register badWidth = reg("kAnalogOut", "-s1 -o0x12 -pwo -q -uV -d0 -r0:0V,0xff:255V");
  EXPECT_EQ(badWidth.write("1V"), -1);
}

TEST_F(ValueClasses, TimingInitialRawAndWordWrites) {
  // 2.5 us of a 9.7 us span is 65.7 of 255 steps, so the raw is 66. Attributes and read then show
  // what that raw stands for, 66 * 9700 / 255 = 2510.6, printed as 2511ns, not the time asked for.
  Register r = reg("kTiming", "-s1 -o0x7b -qn -us -d0 -r0:0s,0xff:9.7us -i2.5us");
  EXPECT_EQ(r.rdAttr(), "-s1 -o0x7b -qn -us -d0 -r0x0000:0ns,0x00ff:9700ns -i2511ns");
  ASSERT_EQ(r.init(), 0);
  // Raw 66 in the high half of the word at the even address.
  EXPECT_EQ(bus().calls, std::vector{memoryWrite(1, 0x7a, 16, 66 << 8)});
  bus().calls.clear();
  EXPECT_EQ(r.read(), "2511ns");
  EXPECT_TRUE(bus().calls.empty());
}

// Two registers at an even and an odd offset own the low and high byte of one 16-bit word. A write
// must carry the other byte along from what was last written, since no read appears in the calls:
// 52 is 0x34, so the word goes from 0x0012 to 0x3412. Slot 3 keeps its own word, hence 0x9900
// without slot 2's low byte.
TEST_F(ValueClasses, TimingBytesShareTheirWord) {
  Register low = reg("kTiming", "-s2 -o0x60 -q -us -d0 -r0:0s,0xff:255s");
  Register high = reg("kTiming", "-s2 -o0x61 -q -us -d0 -r0:0s,0xff:255s");
  Register other = reg("kTiming", "-s3 -o0x61 -q -us -d0 -r0:0s,0xff:255s");
  EXPECT_EQ(low.write("0x12"), 0);
  EXPECT_EQ(high.write("52s"), 0);
  EXPECT_EQ(other.write("0x99"), 0);
  EXPECT_EQ(low.write("0x13"), 0);
  EXPECT_EQ(bus().calls, (std::vector{memoryWrite(2, 0x60, 16, 0x0012),
                                      memoryWrite(2, 0x60, 16, 0x3412),
                                      memoryWrite(3, 0x60, 16, 0x9900),
                                      memoryWrite(2, 0x60, 16, 0x3413)}));
  EXPECT_EQ(high.read(), "52 s");
  EXPECT_EQ(low.write("none"), -1);
}

TEST_F(ValueClasses, TimingLargeByteAddressEndsTheText) {
  Register plain(classLibrary("kTiming"));
  EXPECT_EQ(plain.wtAttr("-s1"), -1);  // no calibration
  Register stopped(classLibrary("kTiming"));
  // Offset 0x100 ends parsing on the spot, so the result equals a record given only -s1: the
  // calibration, the unit and slot 2 are never applied.
  EXPECT_EQ(stopped.wtAttr("-s1 -o0x100 -r0:0s,0xff:1s -us -s2"), -1);
  EXPECT_EQ(stopped.bytes(), plain.bytes());  // nothing after -o0x100 applied
  Register goesOn(classLibrary("kTiming"));
  // Offset 0x2000 is refused too, but parsing continues: the offset stays 0 while slot 4 and the
  // calibration take effect.
  EXPECT_EQ(goesOn.wtAttr("-o0x2000 -s4 -r0:0s,0xff:1s -us"), -1);
  EXPECT_EQ(goesOn.rdAttr()->substr(0, 9), "-s4 -o0x0");
  EXPECT_EQ(goesOn.wtAttr("-d0"), 0);  // the calibration was applied
}

TEST_F(ValueClasses, ScaledInitSetsTheRangeThenTheValue) {
  Register r = reg("kScaled",
                   "-s2 -c0 -o0x08 -g0x3a -b0 -qk -ueV -d0 -r0:0eV,0xffff:7MeV "
                   "-R0:0eV,0xffff:3MeV -I0 -i4keV");
  setMemory(2, 0x3a, 0xF1);
  ASSERT_EQ(r.init(), 0);
  // Init clears range bit 0 with a read and a write that keep the other bits (0xF1 becomes 0xF0),
  // then reads the range again to pick the calibration. The order matters because the raw depends
  // on the range: 4 keV of 7000 keV over 65535 steps is 37.4, so 37.
  EXPECT_EQ(bus().calls, (std::vector{memoryRead(2, 0x3a, 16, 0xF1), memoryWrite(2, 0x3a, 16, 0xF0),
                                      memoryRead(2, 0x3a, 16, 0xF0), memoryWrite(2, 0x08, 16, 37)}));
  EXPECT_EQ(r.read(), "4keV");
  setMemory(2, 0x3a, 0x01);  // the module switched to range 1
  // The same raw 37 is now scaled by the -R line: 37 * 3000 / 65535 = 1.7, shown as 2keV. The
  // range is thus taken from the module at read time, not remembered from init.
  EXPECT_EQ(r.read(), "2keV");
  bus().calls.clear();
  EXPECT_EQ(r.rdAttr(), "-s2 -c0 -a0x000000 -z0x0100 -o0x08 -g0x3a -b0 -qk -ueV -d0 "
                        "-r0x0000:0keV,0xffff:7000keV -R0x0000:0keV,0xffff:3000keV -I0 -i4keV");
  EXPECT_TRUE(bus().calls.empty());
}

TEST_F(ValueClasses, ScaledNegativeSlopeAndRangeOne) {
  Register r = reg("kScaled",
                   "-s1 -o0 -g0x20 -b2 -qk -ueV -d0 -r0:2.6MeV,0xff:0eV "
                   "-R0:825keV,0xff:0eV -I1 -i50keV");
  ASSERT_EQ(r.init(), 0);
  EXPECT_EQ(bus().calls, (std::vector{memoryRead(1, 0x20, 16, 0), memoryWrite(1, 0x20, 16, 4),
                                      memoryRead(1, 0x20, 16, 4), memoryWrite(1, 0, 16, 240)}));
}

TEST_F(ValueClasses, ScaledRangeRegisterFollowsChannelOnlyWithLowerG) {
  struct Case {
    const char* rangeOption;
    int rangeOffset;
  };
  // Channel 2 puts the data register at 0x1000 + 2 * 0x100 = 0x1200. Lower-case -g adds its offset
  // to that, giving 0x1210; upper-case -G takes neither base nor channel and stays at 0x10.
  for (const Case& c : {Case{"-G0x10", 0x10}, Case{"-g0x10", 0x1210}}) {
    Register r = reg("kScaled", std::string("-s1 -c2 -a0x1000 -z0x100 -o0 -b0 -q -uV -d0 "
                                            "-r0:0V,0xff:1V -R0:0V,0xff:2V ") + c.rangeOption);
    EXPECT_EQ(r.write("0.25V"), 0);
    EXPECT_EQ(bus().calls, (std::vector{memoryRead(1, c.rangeOffset, 16, 0),
                                        memoryWrite(1, 0x1200, 16, 64)}));
    bus().calls.clear();
    EXPECT_EQ(r.write("0x300"), 0);  // raw numbers need no range
    EXPECT_EQ(r.write("many"), -1);
    EXPECT_EQ(bus().calls, std::vector{memoryWrite(1, 0x1200, 16, 0xff)});
  }
}

TEST_F(ValueClasses, ScaledAttributeChecks) {
  Register r(classLibrary("kScaled"));
  EXPECT_EQ(r.wtAttr("-s1 -r0:0V,0xff:1V -I1 -b7"), 0);
  EXPECT_EQ(r.wtAttr("-I2"), -1);
  EXPECT_EQ(r.wtAttr("-b32"), -1);
  // A calibration line needs two different raws and two different values; with equal ones the
  // slope would be zero or undefined.
  EXPECT_EQ(r.wtAttr("-R5:0V,5:1V"), -1);
  EXPECT_EQ(r.wtAttr("-R0:1V,9:1V"), -1);
  EXPECT_NE(r.rdAttr()->find("-b7 "), std::string::npos);
  EXPECT_NE(r.rdAttr()->find("-I1 "), std::string::npos);
  // A raw initial value is the value that raw shows in the initial range.
  EXPECT_EQ(r.wtAttr("-q -uV -d2 -R0:0V,0xff:2V -i0x80"), 0);
  // The initial range is still 1 from the first call, so raw 0x80 is scaled by the -R line: 128 *
  // 2 / 255 = 1.00 V. The -r line would have given 0.50 V.
  EXPECT_NE(r.rdAttr()->find("-i1.00 V"), std::string::npos) << *r.rdAttr();
  EXPECT_EQ(r.wtAttr("-r0:0V"), -1);
}

TEST_F(ValueClasses, AnalogInAveragesConversions) {
  Register r = reg("kAnalogIn", "-n2 -d0 -qm -uV -r0:-5V,0xffff:5V");
  // Each sample: start, clear, release, poll while busy, latch, read.
  bus().queuedReads[{Space::memory, 0, 0x26}] = {0x8000, 0x0000, 100, 0x0000, 201};
  EXPECT_EQ(r.read(), "-4978mV");  // raw 150: -4977.1 mV shown half a unit further out
  std::vector<BusCall> sample = {memoryWrite(0, 0x24, 16, 1), memoryWrite(0, 0x26, 16, 0),
                                 memoryWrite(0, 0x24, 16, 0)};
  std::vector<BusCall> expected = sample;
  expected.push_back(memoryRead(0, 0x26, 16, 0x8000));
  expected.push_back(memoryRead(0, 0x26, 16, 0));
  expected.push_back(memoryWrite(0, 0x24, 16, 1));
  expected.push_back(memoryRead(0, 0x26, 16, 100));
  expected.insert(expected.end(), sample.begin(), sample.end());
  expected.push_back(memoryRead(0, 0x26, 16, 0));
  expected.push_back(memoryWrite(0, 0x24, 16, 1));
  expected.push_back(memoryRead(0, 0x26, 16, 201));
  EXPECT_EQ(bus().calls, expected);
}

TEST_F(ValueClasses, AnalogInDisplayAndFailures) {
  Register r = reg("kAnalogIn", "-d2 -q -uV -r0:0V,10000:10V");
  auto& data = bus().inputs[{Space::memory, 0, 0x26}];
  data = 1231;
  // 1231 stands for 1.231 V, which plain rounding would show as 1.23; adding 0.005 first gives
  // 1.236 and so 1.24.
  EXPECT_EQ(r.read(), "1.24 V");  // moved half a unit of the last decimal up
  EXPECT_EQ(r.write("1V"), 0);
  EXPECT_EQ(r.init(), 0);
  // A converter that stays busy: Read gives up instead of hanging.
  data = 0x8000;
  bus().calls.clear();
  EXPECT_EQ(r.read(), std::nullopt);
  // The exact number of polls is left open; only an upper bound is checked, so the poll limit can
  // change below it.
  EXPECT_LT(bus().calls.size(), 20000u);
  bus().failing.insert({Space::memory, 0, 0x24});
  bus().calls.clear();
  EXPECT_EQ(r.read(), std::nullopt);
  // The failed start write is the sole call: the conversion is abandoned before the data register
  // is touched.
  EXPECT_EQ(bus().calls.size(), 1u);
}

TEST_F(ValueClasses, AnalogInSampleCount) {
  Register r(classLibrary("kAnalogIn"));
  EXPECT_EQ(r.wtAttr("-n0 -r0:0V,1:1V -uV"), 0);
  EXPECT_EQ(r.rdAttr()->substr(0, 4), "-n1 ");
  EXPECT_EQ(r.wtAttr("-n16 -qm"), 0);
  EXPECT_EQ(r.rdAttr()->substr(0, 8), "-n16 -qm");
  // A count of 0 was raised to 1 above, but one that is too large is refused and leaves the
  // earlier 16 in place.
  EXPECT_EQ(r.wtAttr("-n5000"), -1);
  EXPECT_EQ(r.rdAttr()->substr(0, 4), "-n16");
  Register uncalibrated(classLibrary("kAnalogIn"));
  EXPECT_EQ(uncalibrated.wtAttr("-n3 -uV"), -1);
}

}  // namespace
}  // namespace torva::classes::testing
