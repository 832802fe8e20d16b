/*
 * Covers the modes in which the library answers from RAM: for every slot with TestMode, or for the
 * one slot in TestSlot. The NetVars select the mode at load, but the memory appears only when
 * testModeInit or testSlotInit is called, so accesses are tried on both sides of that call. The
 * bus journal then shows which accesses were not simulated.
 */
#include "vxi_process.h"

namespace {

const char* const kCrate =
    "card 2 manufacturer=0xFB6 model=0x123 space=A24 size=512K base=0x200000\n"
    "card 4 manufacturer=0xFB6 model=0x124 space=A24 size=512K base=0x280000\n";

std::string simulating(int slot) {
  char line[80];
  // Each slot gets its own 1 MB window: slot 4 starts at 0xc0400000.
  std::snprintf(line, sizeof line, "Simulating card in slot %d in RAM at address %x.\n", slot, 0xC0000000 + (slot << 20));
  return line;
}

// Every slot is served from the library's own memory: nothing reaches the bus,
// not even for a slot with a card in it.
TEST_F(VxiProcess, TestModeServesEverySlotFromItsOwnMemory) {
  ChildRun r = run({kCrate, {{"TestMode", 1}}}, [](const Vxi& v, Child& c) {
    int value = 0;
    c.report(v.address(4, 0));
    c.report(v.address(4, 0x10));
    c.report(v.read(2, 0, 0x10, 16, &value));  // no memory yet
    c.step();
    // Called between two steps so that steps()[0] holds exactly the text it prints.
    v.testModeInit();
    c.step();
    c.report(v.address(0, 0));
    c.report(v.address(3, 0x10));
    // Channel 1 adds 0x100, so the word lands at 0x110 with its high byte first: 0x12 is read back
    // at 0x110 and 0x34 at 0x111.
    c.report(v.write(2, 1, 0x10, 16, 0x1234));
    c.report(v.read(2, 1, 0x10, 8, &value));
    c.report(value);
    c.report(v.readNI(2, 0, 0x111, 8, &value));
    c.report(value);
    const std::uint16_t items[2] = {1, 2};
    c.report(v.writeBlock(5, 0, 0x7FFC, 16, items, 2));
    std::uint32_t word = 0;
    c.report(v.readBlock(5, 0, 0x7FFC, 32, &word, 1));
    c.report(word);
    // Slot memory ends at 0x7FFF here. Two 32-bit items from 0x7FFC would reach 0x8003, and the
    // 16-bit read at 0x7FFF would cross the end.
    c.report(v.readBlock(5, 0, 0x7FFC, 32, &word, 2));  // one item too many
    c.report(v.read(5, 0, 0x7FFF, 16, &value));
    c.report(v.write(5, 0, 0x8000, 8, 1));
    c.report(v.shortWrite(7, 0x3E, 16, 0xABCD));
    c.report(v.shortRead(7, 0x3F, 8, &value));
    c.report(value);
    // 0x3F is the last byte of the short registers, so 16 bits no longer fit.
    c.report(v.shortRead(7, 0x3F, 16, &value));
    // The check passes with 0 although the crate's card has other numbers, and even for slot 13.
    c.report(v.checkModule(2, 0x999, 0x999));
    c.report(v.checkModule(13, 0x999, 0));
    c.report(v.rmAddr(2));
  });
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> steps = r.steps();
  ASSERT_EQ(steps.size(), 2u);
  std::string all;
  for (int slot = 0; slot <= 12; ++slot) all += simulating(slot);
  EXPECT_EQ(steps[0], all);
  EXPECT_EQ(r.reported, (std::vector<long long>{0, 0x10, -1, 0xC0000000, 0xC0300010, 0, 0, 0x12, 0, 0x34, 0, 0,
                                                 0x00010002, -1, -1, -1, 0, 0, 0xCD, -1, 0, 0, 0x40200000}));
  EXPECT_TRUE(r.bus.empty());
}

TEST_F(VxiProcess, TestModeTracesTheSyntheticAddressAndRefusesOutsideTheMemory) {
  ChildRun r = run({kCrate, {{"TestSlot", 4}, {"TraceMode", 1}}}, [](const Vxi& v, Child& c) {
    int value;
    v.testSlotInit();
    c.step();
    v.write(4, 1, 0x10, 16, 0x77);
    c.step();
    v.read(4, 0, 0x80000, 16, &value);
  });
  std::vector<std::string> steps = r.steps();
  ASSERT_EQ(steps.size(), 2u) << r.out;
  EXPECT_EQ(steps[0],
            "vxiWrite: slot= 4, channel= 1, offset= 0x10, width= 16, data= 0x77 ; \n"
            "address= c0400110  card offset= 110 ; \nOK\n");
  // The simulated slot has 512K, so 0x80000 is the first offset outside; the address is traced
  // before it is refused.
  EXPECT_EQ(steps[1],
            "vxiRead: slot= 4, channel= 0, offset= 0x80000, width= 16, ; \n"
            "address= c0480000  card offset= 80000 ; \nBad Address\n");
  EXPECT_TRUE(r.bus.empty());
}

TEST_F(VxiProcess, TestSlotSimulatesOneSlotAndLeavesTheOthersOnTheBus) {
  ChildRun r = run({kCrate, {{"TestSlot", 4}}}, [](const Vxi& v, Child& c) {
    int value;
    c.report(v.address(4, 0));
    c.report(v.address(4, 0x10));
    c.report(v.read(4, 0, 0x10, 16, &value));
    c.step();
    v.testSlotInit();
    c.step();
    c.report(v.address(4, 0));
    c.report(v.write(4, 0, 0x7FFFE, 16, 0x4321));
    c.report(v.read(4, 0, 0x7FFFE, 16, &value));
    c.report(value);
    c.report(v.checkModule(4, 0x999, 0x999));
    c.report(v.checkModule(2, 0x999, 0));
    c.report(v.write(2, 0, 0x10, 16, 0x55));
  });
  std::vector<std::string> steps = r.steps();
  ASSERT_EQ(steps.size(), 2u) << r.out;
  EXPECT_EQ(steps[0], simulating(4));
  EXPECT_EQ(r.reported, (std::vector<long long>{0, 0x10, -1, 0xC0400000, 0, 0, 0x4321, 0, 1, 0}));
  // Only slot 2's module check and write went to the bus.
  ASSERT_EQ(r.bus.size(), 3u);
  // Slot 2's registers start at 0xC080, and the check reads offset 2 before offset 0. The write
  // goes to the card's A24 base 0x200000 plus 0x10.
  EXPECT_EQ(r.bus[0].address, 0xC082u);
  EXPECT_EQ(r.bus[1].address, 0xC080u);
  EXPECT_EQ(r.bus[2].address, 0x200010u);
}

TEST_F(VxiProcess, TestModeWithoutHardwareReadsZeroBeforeAnyMemory) {
  ChildRun r = run({kCrate, {{"TestMode", 1}, {"NoVXIMode", 1}, {"TestSlot", 13}}}, [](const Vxi& v, Child& c) {
    int value = 9;
    // Without memory the address is the bare offset 0x10, which is not zero, so the read gets
    // through and NoVXIMode replaces the 9 with 0.
    c.report(v.read(3, 0, 0x10, 16, &value));
    c.report(value);
    c.report(v.read(3, 0, 0, 16, &value));  // address 0: refused before the mode without hardware
    v.testSlotInit();                        // TestSlot 13 is no slot: nothing happens
    c.report(v.checkModule(9, 1, 1));
  });
  EXPECT_EQ(r.reported, (std::vector<long long>{0, 0, -1, 0}));
  EXPECT_EQ(r.out.find("Simulating"), std::string::npos);
  EXPECT_TRUE(r.bus.empty());
}

}  // namespace
