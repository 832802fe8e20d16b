/*
 * Runs the access routines against a described crate and compares four things: the values
 * reported, standard output, the journal of bus accesses and the message log. The main test walks
 * a table of rows, which perform turns into calls and reports in a fixed order that the checking
 * loop follows with a cursor. The other tests cover silence without tracing, switching the trace
 * during a run, the mode without hardware, and the module check. Output is cut into pieces by
 * calls to step, and log comparisons start after the crate scan.
 */
#include "shmlib.h"
#include "vxi_process.h"

namespace {

using torva::visa::BusAccess;
using torva::visa::Direction;

// Selects the call in perform. The trace shows readNI under the name vxiRead, whereas writeNI
// appears under its own name.
enum class Routine { read, readNI, write, writeNI, readBlock, writeBlock, shortRead, shortWrite };

// One call and all its visible effects. A write row needs data even when it is to be refused,
// because perform passes data[0]. In a block row the size of data is also the item count, so a
// failing block read still lists items. An empty bus means that the call must fail before any VISA
// access.
struct Row {
  Routine routine;
  int slot, channel, offset, width;
  std::vector<std::uint32_t> data;  // written, or expected back from a read
  int rc;
  std::optional<BusAccess> bus;  // the access the journal must show, if any
  std::string trace;             // standard output with tracing on
  std::string logged;            // message logger lines
};

constexpr VisaStatus kOk = kVisaSuccess;

// A failed read is journaled without data, but a block keeps its requested count: three items that
// end in a bus error give count 3 and an empty list.
BusAccess busRead(int width, VisaSpace space, std::uint64_t a, std::vector<std::uint32_t> d, VisaStatus st = kOk,
                  bool block = false) {
  return {Direction::read, block, width, space, a, block ? d.size() : 1, st < 0 ? std::vector<std::uint32_t>{} : d, st};
}
// Unlike a read, a failed write keeps its data in the expected entry.
BusAccess busWrite(int width, VisaSpace space, std::uint64_t a, std::vector<std::uint32_t> d, VisaStatus st = kOk,
                   bool block = false) {
  return {Direction::write, block, width, space, a, block ? d.size() : 1, d, st};
}
// The card offset already contains the channel: channel 2 with offset 0x4 shows as 0x204.
std::string at(std::uint32_t address, std::uint32_t offset) {
  char line[80];
  std::snprintf(line, sizeof line, "address= %x  card offset= %x ; \n", address, offset);
  return line;
}
// The two leading fields are the source, 7, and the error level, 5, that the library passes to the
// logger.
std::string error(std::uint32_t status, const char* name, const char* text) {
  char line[200];
  std::snprintf(line, sizeof line, "7\t5\tERROR 0x%x (%s):  '%s'\n", status, name, text);
  return line;
}
const char* const kBusError = "Bus error: no card answered at this address.";

// The scan turns these cards into bases 0x40200000 for slot 2, 0xC0C0 for slot 3 and 0x80010000
// for slot 12; slot 4 stays empty on purpose. Card 2's 512K window ends at 0x280000, the address
// that the bus error row reads. The fault at 0x200400 is hit by the second item of the block write
// that starts at 0x2003FE.
const char* const kCrate =
    "card 2 manufacturer=0xFB6 model=0x123 space=A24 size=512K base=0x200000\n"
    "card 3 manufacturer=0xFB6 model=0x125 space=A16\n"
    "card 12 manufacturer=0xFB6 model=0x124 space=A32 size=64K base=0x10000\n"
    "register 2 memory 0x120 width=16 value=0xFFFF\n"
    "register 2 memory 0x310 width=16 value=0x0042\n"
    "fault write A24 0x200300 timeout\n"
    "fault read A24 0x200310 warning\n"
    "fault write A24 0x200400 error\n";

// The order matters, since the rows share one crate and later reads expect what earlier writes
// left. The block write of 1, 2, 3 is read back at width 32 as 0x00010002 and 0x00030000, which
// shows the big-endian order and an untouched fourth item. A refused address traces "Bad Address",
// but a bad width is found later, so its trace ends after the address line. Offset 0x3FE00000 on
// base 0x40200000 makes 0x80000000, which is A32, and -0x200001 makes 0x3FFFFFFF, which is A16.
const std::vector<Row> kRows = {
    {Routine::write, 2, 1, 0x10, 16, {0xBEEF}, 0, busWrite(16, kVisaA24, 0x200110, {0xBEEF}),
     "vxiWrite: slot= 2, channel= 1, offset= 0x10, width= 16, data= 0xbeef ; \n" + at(0x40200110, 0x110) + "OK\n", ""},
    // The channel is ORed in, not added: offset 0x110 on channel 1 is the same register.
    {Routine::read, 2, 1, 0x110, 16, {0xBEEF}, 0, busRead(16, kVisaA24, 0x200110, {0xBEEF}),
     "vxiRead: slot= 2, channel= 1, offset= 0x110, width= 16, ; \n" + at(0x40200110, 0x110) + "OK - data= 0xbeef\n", ""},
    {Routine::readNI, 2, 0, 0x120, 8, {0xFF}, 0, busRead(8, kVisaA24, 0x200120, {0xFF}),
     "vxiRead: slot= 2, channel= 0, offset= 0x120, width= 8, ; \n" + at(0x40200120, 0x120) + "OK - data= 0xff\n", ""},
    {Routine::writeNI, 2, 0, 0x130, 8, {0x1234}, 0, busWrite(8, kVisaA24, 0x200130, {0x34}),
     "vxiWriteNI: slot= 2, channel= 0, offset= 0x130, width= 8, data= 0x1234 ; \n" + at(0x40200130, 0x130) + "OK\n", ""},
    {Routine::write, 12, 2, 0x4, 32, {0x12345678}, 0, busWrite(32, kVisaA32, 0x10204, {0x12345678}),
     "vxiWrite: slot= 12, channel= 2, offset= 0x4, width= 32, data= 0x12345678 ; \n" + at(0x80010204, 0x204) + "OK\n", ""},
    {Routine::read, 12, 2, 0x4, 32, {0x12345678}, 0, busRead(32, kVisaA32, 0x10204, {0x12345678}),
     "vxiRead: slot= 12, channel= 2, offset= 0x4, width= 32, ; \n" + at(0x80010204, 0x204) + "OK - data= 0x12345678\n", ""},
    {Routine::writeBlock, 2, 0, 0x200, 16, {1, 2, 3}, 0, busWrite(16, kVisaA24, 0x200200, {1, 2, 3}, kOk, true),
     "vxiWriteBlock: slot= 2, channel= 0, offset= 0x200, width= 16, length= 3 ; \n" + at(0x40200200, 0x200) + "OK\n", ""},
    {Routine::readBlock, 2, 0, 0x200, 32, {0x00010002, 0x00030000}, 0,
     busRead(32, kVisaA24, 0x200200, {0x00010002, 0x00030000}, kOk, true),
     "vxiReadBlock: slot= 2, channel= 0, offset= 0x200, width= 32, length= 2 ; \n" + at(0x40200200, 0x200) + "OK\n", ""},
    {Routine::shortRead, 3, 0, 0, 16, {0x3FB6}, 0, busRead(16, kVisaA16, 0xC0C0, {0x3FB6}),
     "vxiShortRead: slot= 3, offset= 0x0, width= 16, ; \n" + at(0xC0C0, 0) + "OK data= 0x3fb6\n", ""},
    {Routine::shortWrite, 3, 0, 0x20, 8, {0x5A}, 0, busWrite(8, kVisaA16, 0xC0E0, {0x5A}),
     "vxiShortWrite: slot= 3, offset= 0x20, width= 8, data= 0x5a ; \n" + at(0xC0E0, 0x20) + "OK\n", ""},
    // An A16-only card's memory is its configuration registers.
    {Routine::read, 3, 0, 0x20, 8, {0x5A}, 0, busRead(8, kVisaA16, 0xC0E0, {0x5A}),
     "vxiRead: slot= 3, channel= 0, offset= 0x20, width= 8, ; \n" + at(0xC0E0, 0x20) + "OK - data= 0x5a\n", ""},
    {Routine::read, 13, 0, 0, 16, {}, -1, std::nullopt,
     "vxiRead: slot= 13, channel= 0, offset= 0x0, width= 16, ; \nBad Address\n", ""},
    {Routine::write, 4, 0, 0x10, 16, {1}, -1, std::nullopt,
     "vxiWrite: slot= 4, channel= 0, offset= 0x10, width= 16, data= 0x1 ; \nBad Address\n", ""},
    // An offset that carries into (or borrows from) the address-space bits
    // would reach another space, A32 or A16 here: no address at all.
    {Routine::write, 2, 0, 0x3FE00000, 16, {1}, -1, std::nullopt,
     "vxiWrite: slot= 2, channel= 0, offset= 0x3fe00000, width= 16, data= 0x1 ; \nBad Address\n", ""},
    {Routine::read, 2, 0, -0x200001, 16, {}, -1, std::nullopt,
     "vxiRead: slot= 2, channel= 0, offset= 0xffdfffff, width= 16, ; \nBad Address\n", ""},
    {Routine::shortRead, 2, 0, 64, 16, {}, -1, std::nullopt,
     "vxiShortRead: slot= 2, offset= 0x40, width= 16, ; \nBad Address\n", ""},
    {Routine::shortWrite, 0, 0, 0, 16, {1}, -1, std::nullopt,
     "vxiShortWrite: slot= 0, offset= 0x0, width= 16, data= 0x1 ; \nBad Address\n", ""},
    {Routine::read, 2, 0, 0x10, 24, {}, -1, std::nullopt,
     "vxiRead: slot= 2, channel= 0, offset= 0x10, width= 24, ; \n" + at(0x40200010, 0x10), ""},
    {Routine::writeBlock, 2, 0, 0x10, 24, {1}, -1, std::nullopt,
     "vxiWriteBlock: slot= 2, channel= 0, offset= 0x10, width= 24, length= 1 ; \n" + at(0x40200010, 0x10), ""},
    // Past the card's window: the bus error comes back from VISA.
    {Routine::read, 2, 0, 0x80000, 16, {}, -1, busRead(16, kVisaA24, 0x280000, {}, kVisaErrorBus),
     "vxiRead: slot= 2, channel= 0, offset= 0x80000, width= 16, ; \n" + at(0x40280000, 0x80000),
     error(0xBFFF0038, "rdVME", kBusError)},
    {Routine::write, 2, 0, 0x300, 16, {7}, -1, busWrite(16, kVisaA24, 0x200300, {7}, kVisaErrorTimeout),
     "vxiWrite: slot= 2, channel= 0, offset= 0x300, width= 16, data= 0x7 ; \n" + at(0x40200300, 0x300),
     error(0xBFFF0015, "wrVME", "The transfer timed out.")},
    // A warning is a success.
    {Routine::read, 2, 0, 0x310, 16, {0x42}, 0, busRead(16, kVisaA24, 0x200310, {0x42}, kVisaWarning),
     "vxiRead: slot= 2, channel= 0, offset= 0x310, width= 16, ; \n" + at(0x40200310, 0x310) + "OK - data= 0x42\n", ""},
    {Routine::readBlock, 2, 0, 0x7FFFC, 16, {0, 0, 0}, -1,
     busRead(16, kVisaA24, 0x27FFFC, {0, 0, 0}, kVisaErrorBus, true),
     "vxiReadBlock: slot= 2, channel= 0, offset= 0x7fffc, width= 16, length= 3 ; \n" + at(0x4027FFFC, 0x7FFFC),
     error(0xBFFF0038, "vxiReadBlock", kBusError)},
    {Routine::writeBlock, 2, 0, 0x3FE, 16, {5, 6}, -1, busWrite(16, kVisaA24, 0x2003FE, {5, 6}, kVisaErrorIo, true),
     "vxiWriteBlock: slot= 2, channel= 0, offset= 0x3fe, width= 16, length= 2 ; \n" + at(0x402003FE, 0x3FE),
     error(0xBFFF003E, "vxiWriteBlock", "An I/O error occurred.")},
};

// Performs one row; reports its result and what a read brought back.
void perform(const Vxi& v, Child& c, const Row& row) {
  int value = 0;
  std::vector<std::uint32_t> items(row.data.size() + 1, 0xEEEEEEEE);
  int n = static_cast<int>(row.data.size());
  int rc = 0;
  switch (row.routine) {
    case Routine::read: rc = v.read(row.slot, row.channel, row.offset, row.width, &value); break;
    case Routine::readNI: rc = v.readNI(row.slot, row.channel, row.offset, row.width, &value); break;
    case Routine::write: rc = v.write(row.slot, row.channel, row.offset, row.width, row.data[0]); break;
    case Routine::writeNI: rc = v.writeNI(row.slot, row.channel, row.offset, row.width, row.data[0]); break;
    case Routine::shortRead: rc = v.shortRead(row.slot, row.offset, row.width, &value); break;
    case Routine::shortWrite: rc = v.shortWrite(row.slot, row.offset, row.width, row.data[0]); break;
    case Routine::readBlock:
    case Routine::writeBlock: {
      // Buffers of width-bit items, as a caller has them.
      std::vector<std::uint16_t> b16(row.data.begin(), row.data.end());
      std::vector<std::uint32_t> b32(row.data.begin(), row.data.end());
      // Width 24 also takes the 32-bit buffer; that width is refused before any item is touched.
      void* buffer = row.width == 16 ? static_cast<void*>(b16.data()) : static_cast<void*>(b32.data());
      rc = row.routine == Routine::readBlock ? v.readBlock(row.slot, row.channel, row.offset, row.width, buffer, n)
                                             : v.writeBlock(row.slot, row.channel, row.offset, row.width, buffer, n);
      for (int i = 0; i < n; ++i) items[i] = row.width == 16 ? b16[i] : b32[i];
      break;
    }
  }
  // The order is fixed: the result, then for a single read its value or -2 on failure, then the
  // items of a block read that succeeded. The checking loop must consume exactly the same
  // sequence, or every later row is compared with the wrong entry.
  c.report(rc);
  if (row.routine == Routine::read || row.routine == Routine::readNI || row.routine == Routine::shortRead)
    c.report(rc == 0 ? value : -2);
  if (row.routine == Routine::readBlock && rc == 0)
    for (int i = 0; i < n; ++i) c.report(items[i]);
}

// Loading the library runs the scan, which logs each slot, so that part is cut off. Without the
// closing line the whole log comes back, and a comparison then shows how far the scan got.
std::string afterScan(const std::string& log) {
  const std::string end = "Resource Manager setup complete\n";
  auto at = log.find(end);
  return at == std::string::npos ? log : log.substr(at + end.size());
}

TEST_F(VxiProcess, EveryRoutineReachesTheRightRegister) {
  ChildRun r = run({kCrate, {{"TraceMode", 1}}}, [](const Vxi& v, Child& c) {
    for (const Row& row : kRows) {
      // One step per row, so that steps()[i] holds the trace of kRows[i].
      c.step();
      perform(v, c, row);
    }
  });
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> steps = r.steps();
  ASSERT_EQ(steps.size(), kRows.size());
  std::vector<BusAccess> bus;
  std::string logged;
  // It moves by one, two or more entries per row, depending on the routine and its result.
  std::size_t next = 0;  // into r.reported
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(row.trace);
    EXPECT_EQ(steps[i], row.trace);
    ASSERT_LT(next, r.reported.size());
    EXPECT_EQ(r.reported[next++], row.rc);
    bool single = row.routine == Routine::read || row.routine == Routine::readNI || row.routine == Routine::shortRead;
    if (single) {
      ASSERT_LT(next, r.reported.size());
      EXPECT_EQ(r.reported[next++], row.rc == 0 ? static_cast<long long>(row.data[0]) : -2);
    }
    if (row.routine == Routine::readBlock && row.rc == 0) {
      for (std::uint32_t d : row.data) EXPECT_EQ(r.reported[next++], d);
    }
    if (row.bus) bus.push_back(*row.bus);
    logged += row.logged;
  }
  // Comparing the complete lists also catches an access or a log line from a row that should have
  // caused none.
  EXPECT_EQ(r.bus, bus);
  EXPECT_EQ(afterScan(r.log), logged);
}

TEST_F(VxiProcess, WithoutTracingOnlyErrorsAreLogged) {
  ChildRun r = run({kCrate}, [](const Vxi& v, Child& c) {
    int value;
    c.report(v.read(2, 0, 0x120, 16, &value));
    c.report(v.read(13, 0, 0, 16, &value));
    c.report(v.write(2, 0, 0x300, 16, 1));
    // The nonzero fill proves that the read stored something: block[0] must come back as 0.
    std::vector<std::uint16_t> block(0x100, 0xAAAA);
    c.report(v.readBlock(2, 0, 0x1000, 16, block.data(), 0x100));
    c.report(block[0]);
    c.report(v.readBlock(2, 0, 0x1000, 16, block.data(), -1));
  });
  // Nothing may follow the marker, not even for the calls that fail.
  EXPECT_EQ(r.out.substr(r.out.find("== loaded\n")), "== loaded\n");
  EXPECT_EQ(r.reported, (std::vector<long long>{0, -1, -1, 0, 0, -1}));
  // Slot 13 and the negative count fail without a log line; the timeout alone came from VISA.
  EXPECT_EQ(afterScan(r.log), error(0xBFFF0015, "wrVME", "The transfer timed out."));
  // 0x100 items of 16 bits: one move of 512 bytes; the negative count never reached the bus.
  ASSERT_EQ(r.bus.size(), 3u);
  EXPECT_EQ(r.bus[2].count, 0x100u);
  EXPECT_EQ(r.bus[2].width, 16);
  EXPECT_EQ(r.bus[2].data.size() * 2, 512u);
}

// The library reads the switch through a pointer into the NetVar, so a change needs no call into
// the library to take effect.
TEST_F(VxiProcess, TraceModeSetByAnotherProcessActsOnTheNextAccess) {
  ChildRun r = run(
      {kCrate, {{"TraceMode", 0}}},
      [](const Vxi& v, Child& c) {
        int value;
        c.step();
        v.read(2, 0, 0x120, 16, &value);
        // The last argument of run flips its flag at a pause: to 1 here, so the next read is
        // traced, and back to 0 at the second pause.
        c.pause();
        c.step();
        v.read(2, 0, 0x120, 16, &value);
        c.pause();
        c.step();
        v.read(2, 0, 0x120, 16, &value);
      },
      [flag = 0]() mutable { EXPECT_EQ(assignNetInt("TraceMode", 0, 1, flag ^= 1), 0); });
  std::vector<std::string> steps = r.steps();
  ASSERT_EQ(steps.size(), 3u) << r.out;
  EXPECT_EQ(steps[0], "");
  EXPECT_EQ(steps[1],
            "vxiRead: slot= 2, channel= 0, offset= 0x120, width= 16, ; \n" + at(0x40200120, 0x120) + "OK - data= 0xffff\n");
  EXPECT_EQ(steps[2], "");
}

TEST_F(VxiProcess, WithoutHardwareReadsGiveZeroWritesSucceedAndNothingReachesTheBus) {
  ChildRun r = run({kCrate, {{"NoVXIMode", 1}}}, [](const Vxi& v, Child& c) {
    // Nonzero, so that the 0 reported below must have been stored by the read.
    int value = 0x55;
    std::uint16_t block[2] = {7, 8};
    c.step();
    c.report(v.read(2, 0, 0x120, 16, &value));
    c.report(value);
    c.step();
    // Width 24 succeeds here because this mode answers before the width is looked at.
    c.report(v.readNI(2, 0, 0x120, 24, &value));
    c.step();
    c.report(v.write(2, 0, 0x300, 16, 1));
    c.step();
    c.report(v.shortRead(3, 0, 16, &value));
    c.step();
    c.report(v.readBlock(2, 0, 0, 16, block, 2));
    c.report(block[0]);
    c.report(block[1]);
    c.step();
    c.report(v.writeBlock(2, 0, 0, 16, block, 2));
    c.step();
    c.report(v.read(4, 0, 0x120, 16, &value));  // no card: the address check comes first
    c.step();
    c.report(v.checkModule(2, 0x123, 0xFB6));
  });
  // Each access that is answered prints one empty line. The read of slot 4 prints nothing, and
  // checkModule prints two because it reads two registers.
  EXPECT_EQ(r.steps(), (std::vector<std::string>{"\n", "\n", "\n", "\n", "\n", "\n", "", "\n\n"}));
  // The 7 and 8 show that a block read leaves the caller's buffer as it was. The final 1 is a
  // mismatch: both registers read as 0, which is not model 0x123.
  EXPECT_EQ(r.reported, (std::vector<long long>{0, 0, 0, 0, 0, 0, 7, 8, 0, -1, 1}));
  EXPECT_TRUE(r.bus.empty());
  EXPECT_EQ(afterScan(r.log), "");
}

// The result is 0 for a match and 1 otherwise; manufacturer 0 accepts any maker.
struct ModuleCheck {
  int slot, model, manufacturer, result;
};

// Slots 4 and 13 ask for model 0 and any maker, yet must give 1: a register that cannot be read is
// never a match.
TEST_F(VxiProcess, ModuleCheckComparesModelAndManufacturer) {
  const ModuleCheck checks[] = {
      {2, 0x123, 0xFB6, 0}, {2, 0x123, 0, 0}, {2, 0x124, 0, 1}, {2, 0x123, 0xFB7, 1},
      {12, 0x124, 0xFB6, 0}, {4, 0, 0, 1},    {13, 0, 0, 1},
  };
  ChildRun r = run({kCrate}, [&](const Vxi& v, Child& c) {
    for (const auto& m : checks) c.report(v.checkModule(m.slot, m.model, m.manufacturer));
  });
  ASSERT_EQ(r.reported.size(), std::size(checks));
  for (std::size_t i = 0; i < std::size(checks); ++i) EXPECT_EQ(r.reported[i], checks[i].result) << i;
  // Device type first, then the ID register.
  ASSERT_GE(r.bus.size(), 2u);
  // Slot 2's registers start at 0xC000 + 64 * 2 = 0xC080, and the device type is 2 bytes in.
  EXPECT_EQ(r.bus[0].address, 0xC082u);
  EXPECT_EQ(r.bus[1].address, 0xC080u);
}

}  // namespace
