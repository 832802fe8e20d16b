/*
 * Checks what the library's scan prints, logs and remembers when it is loaded against crates
 * described as text. The scan runs during the load, so it is over before a test's lambda starts,
 * and the lambdas mostly query its results. Tests that compare the whole output build it with
 * scanOf; the others search for single lines. Reported values come back as one flat list in call
 * order.
 */
#include "vxi_process.h"

namespace {

const char* const kTwoCards =
    "card 2 manufacturer=0xFB6 model=0x123 space=A24 size=512K base=0x200000\n"
    "card 5 manufacturer=0xFB6 model=0x124 space=A32 size=64K base=0x10000\n";

std::string slotLine(int slot, const std::string& what) {
  return "VXI card in slot " + std::to_string(slot) + " " + what;
}

// Standard output and log of a scan; found maps a slot to its "allocated" text.
std::pair<std::string, std::string> scanOf(const std::string& head, const std::map<int, std::string>& found) {
  // The head goes into the output only, so a caller whose head holds an error line must add that
  // line to the log itself. A missing card is logged with 5 in the second column, a found one with
  // 3.
  std::string out = head, log;
  for (int slot = 1; slot <= 12; ++slot) {
    auto it = found.find(slot);
    std::string line = slotLine(slot, it == found.end() ? "not found" : it->second);
    out += line + "\n";
    log += std::string(it == found.end() ? "7\t5\t" : "7\t3\t") + line + "\n";
  }
  // The loaded marker is printed by runChild after the load, not by the scan, and the closing
  // message appears only in the log.
  return {out + "== loaded\n", log + "7\t3\tResource Manager setup complete\n"};
}

TEST_F(VxiProcess, ScanFindsTheCardsAndReportsEveryOtherSlotOnce) {
  ChildRun r = run({kTwoCards}, [](const Vxi& v, Child& c) {
    // Slots 0 and 13 lie just outside the range 1 to 12 and slot 6 is empty; all three must give 0
    // for both addresses.
    for (int slot : {0, 2, 5, 6, 13}) {
      c.report(v.rmAddr(slot));
      c.report(v.rmShortAddr(slot));
    }
  });
  ASSERT_EQ(r.exitCode, 0) << r.out;
  auto [out, log] = scanOf("Starting resourceManager session\nUsing resource vxi0::memacc\n",
                           {{2, "allocated addresses 0x0000c080 and 0x40200000"},
                            {5, "allocated addresses 0x0000c140 and 0x80010000"}});
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.log, log);
  // Memory and short address for each slot in turn. The short address is 0xC000 + slot * 0x40, so
  // slot 5 gives 0xC140; the A24 base 0x200000 appears at 0x40200000 and the A32 base 0x10000 at
  // 0x80010000.
  EXPECT_EQ(r.reported, (std::vector<long long>{0, 0, 0x40200000, 0xC080, 0x80010000, 0xC140, 0, 0, 0, 0}));
}

// How each kind of card's memory base comes out of its registers.
TEST_F(VxiProcess, ScanDecodesEverySpace) {
  ChildRun r = run({"card 1 manufacturer=1 model=1 space=A24 size=8M base=8M\n"
                    "card 3 manufacturer=1 model=1 space=A16\n"
                    "card 4 manufacturer=1 model=1 space=reserved\n"
                    "card 6 manufacturer=1 model=1 space=A32 size=64K base=0x3FFF0000\n"
                    "card 7 manufacturer=1 model=1 space=A32 size=1G base=0x40000000\n"
                    "card 8 manufacturer=1 model=1 space=A32 size=2G base=0x80000000\n"
                    "card 9 manufacturer=1 model=1 space=A24 size=256 base=0xFFFF00\n"},
                   [](const Vxi& v, Child& c) {
                     for (int slot : {1, 3, 4, 6, 7, 8, 9}) c.report(v.rmAddr(slot));
                     int value = -1;
                     c.report(v.shortRead(7, 0, 16, &value));  // short access still works
                     c.report(value);
                     c.report(v.read(7, 0, 0, 16, &value));  // memory does not
                   });
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // A24 bases are raised by 0x40000000 and A32 bases by 0x80000000. Slot 6 is the last 64K that
  // fits: 0x3FFF0000 becomes 0xBFFF0000, while the A32 bases 0x40000000 and 0x80000000 are refused
  // with 0. The A16 card has its short address as memory address, and the reserved space gives 0.
  EXPECT_EQ(r.reported, (std::vector<long long>{0x40800000, 0xC0C0, 0, 0xBFFF0000, 0, 0, 0x40FFFF00, 0, 0x1001, -1}));
  for (const char* line : {"VXI card in slot 3 allocated addresses 0x0000c0c0 and 0x0000c0c0\n",
                           "VXI card in slot 4 allocated addresses 0x0000c100 and 0x00000000\n",
                           "VXI card in slot 7 A32 memory at 0x40000000 is beyond the bus address range\n"
                           "VXI card in slot 7 allocated addresses 0x0000c1c0 and 0x00000000\n",
                           "VXI card in slot 8 A32 memory at 0x80000000 is beyond the bus address range\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  EXPECT_NE(r.log.find("7\t5\tVXI card in slot 7 A32 memory at 0x40000000 is beyond the bus address range\n"),
            std::string::npos);
}

TEST_F(VxiProcess, AResourceThatCannotBeOpenedIsReportedOnce) {
  Scenario s{kTwoCards};
  s.hardwareResource = "vxi7";
  ChildRun r = run(s, [](const Vxi&, Child&) {});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string error = "ERROR 0xbfff0011 (viOpen):  'The resource is not in the crate.'\n";
  // The crate has cards, but without a session no slot is found. The exact comparison also fails
  // if the open error is repeated for each slot.
  auto [out, log] = scanOf("Starting resourceManager session\nUsing resource vxi7::memacc\n" + error, {});
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.log, "7\t5\t" + error + log);
}

TEST_F(VxiProcess, AnUnreadableCrateFailsBothOpens) {
  ChildRun r = run({"card 2 manufacturer=1\n"}, [](const Vxi&, Child&) {});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The scan carries on after the first failure, so the second open fails too, yet the load itself
  // still succeeds.
  auto [out, log] = scanOf("Starting resourceManager session\n"
                           "ERROR 0xbfff00f0 (viOpenDefaultRM):  'The crate file could not be read.'\n"
                           "Using resource vxi0::memacc\n"
                           "ERROR 0xbfff000e (viOpen):  'The session is not open.'\n",
                           {});
  EXPECT_EQ(r.out, out);
}

TEST_F(VxiProcess, AHardwareResourceNameOfAnyLengthIsUsedWhole) {
  for (std::string name : {"vxi0123", "a-hardware-resource-name-longer-than-seven"}) {
    // The crate serves the same name, so a shortened one would not match and slot 2 would not
    // report 0xC080.
    Scenario s{"resource " + name + "\ncard 2 manufacturer=1 model=1\n"};
    s.hardwareResource = name;
    ChildRun r = run(s, [](const Vxi& v, Child& c) { c.report(v.rmShortAddr(2)); });
    EXPECT_NE(r.out.find("Using resource " + name + "::memacc\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.reported, std::vector<long long>{0xC080});
  }
}

// Errors other than a bus error are reported with the call's name; a card
// that answers its ID but not its other registers has "failed".
TEST_F(VxiProcess, ScanReportsFailingReads) {
  // Slot 4's registers start at 0xC100, so its fault hits the ID register itself. Slot 6 starts at
  // 0xC180, and the fault at 0xC186 leaves its ID readable.
  ChildRun r = run({"card 4 manufacturer=1 model=1\n"
                    "card 6 manufacturer=1 model=1\n"
                    "fault read A16 0xC100 timeout\n"
                    "fault read A16 0xC186 error\n"},
                   [](const Vxi& v, Child& c) {
                     c.report(v.rmShortAddr(4));
                     c.report(v.rmShortAddr(6));
                   });
  EXPECT_NE(r.out.find("ERROR 0xbfff0015 (viIn16):  'The transfer timed out.'\n"
                       "VXI card in slot 4 not found\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ERROR 0xbfff003e (viIn16):  'An I/O error occurred.'\n"
                       "VXI card in slot 6 failed\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.reported, (std::vector<long long>{0, 0}));
}

TEST_F(VxiProcess, SwitchesComeFromTheirNetVarsAtLoad) {
  ChildRun r = run({kTwoCards, {{"ContinueRegardless", 1}, {"TestSlot", 7}, {"NoVXIMode", 2}, {"TestMode", 0}}},
                   [](const Vxi& v, Child& c) {
                     c.report(*v.continueRegardless);
                     c.report(*v.testMode);
                     c.report(*v.testSlot);
                     c.report(*v.noVxiMode);
                     v.scan();  // scans only once
                   });
  EXPECT_EQ(r.reported, (std::vector<long long>{1, 0, 7, 2}));
  // The same position from either end means that no second header was printed.
  EXPECT_EQ(r.out.find("Starting resourceManager session"), r.out.rfind("Starting resourceManager session"));
}

TEST_F(VxiProcess, WithoutTheBrokerTheHostStopsWithExitCode1) {
  // The broker must go before run forks the child. This scenario has no netVars, so the parent
  // does not need it either.
  broker.reset();
  ChildRun r = run({kTwoCards}, [](const Vxi&, Child& c) { c.report(1); });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("NetVar: "), std::string::npos) << r.out;
  EXPECT_TRUE(r.reported.empty());
}

}  // namespace
