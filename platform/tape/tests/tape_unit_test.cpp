// What every tape unit must do, run on a virtual tape and, when
// TORVA_TEST_TAPE names a drive (a scratch cartridge: it is overwritten), on
// that drive too; then what only an image shows: its bytes, capacity,
// write protection and a missing cartridge.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "torva/tape_unit.h"
#include "torva/testing.h"

namespace {
// While set, every write-back of this process fails as a disc that lost the
// data would make it fail.
std::atomic<bool> failWriteBack{false};
// Calls of fstat in this process.
std::atomic<int> fstatCalls{0};
}  // namespace

extern "C" __attribute__((visibility("default"))) int fstat(int fd, struct stat* st) {
  ++fstatCalls;
  return static_cast<int>(::syscall(SYS_fstat, fd, st));
}

// Stands in for the system's call (also for the tape library's calls), so a
// write-back failure can be made to happen.
extern "C" __attribute__((visibility("default"))) int fdatasync(int fd) {
  if (failWriteBack) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

namespace torva {
namespace {

std::error_code code(int e) { return {e, std::generic_category()}; }

class TapeConformance : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::string name = GetParam();
    if (name == "virtual") {
      name = dir.file("scratch.tap");
      testing::writeFile(name, "");
    } else if (const char* drive = std::getenv("TORVA_TEST_TAPE")) {
      name = drive;
    } else {
      GTEST_SKIP() << "TORVA_TEST_TAPE names no drive";
    }
    std::error_code ec;
    unit = TapeUnit::open(name, ec);
    ASSERT_TRUE(unit) << ec.message();
    ASSERT_FALSE(unit->status());
    ASSERT_FALSE(unit->rewind());
  }
  void write(const std::string& s) { ASSERT_FALSE(unit->write(s.data(), s.size())) << s; }
  // The next record's text, or the failure's number.
  std::string next() {
    char buffer[256];
    std::size_t got = 0;
    std::error_code ec = unit->read(buffer, sizeof buffer, got);
    return ec ? "E" + std::to_string(ec.value()) : std::string(buffer, got);
  }

  testing::TempDir dir;
  std::unique_ptr<TapeUnit> unit;
};

const std::string MARK = "E" + std::to_string(ENODATA);
const std::string NONE = "E" + std::to_string(EIO);

TEST_P(TapeConformance, WritingEndsTheRecordedDataBehindIt) {
  write("one");
  write("two");
  write("three");
  unit->writeFilemarks(1);
  ASSERT_FALSE(unit->rewind());
  ASSERT_FALSE(unit->spaceBlocks(1));
  write("TWO");
  ASSERT_FALSE(unit->rewind());
  EXPECT_EQ(next(), "one");
  EXPECT_EQ(next(), "TWO");
  EXPECT_EQ(next(), NONE);
}

TEST_P(TapeConformance, ReadingATapeMarkFailsAndPassesIt) {
  write("a");
  ASSERT_FALSE(unit->writeFilemarks(2));
  write("b");
  ASSERT_FALSE(unit->rewind());
  EXPECT_EQ(next(), "a");
  EXPECT_EQ(next(), MARK);
  EXPECT_EQ(next(), MARK);
  EXPECT_EQ(next(), "b");
}

TEST_P(TapeConformance, SpacingAtBothEndsFailsAndOverMarksLandsInFrontGoingBack) {
  EXPECT_EQ(unit->spaceBlocks(-1), code(EIO));
  EXPECT_EQ(unit->spaceFilemarks(-1), code(EIO));
  write("x");
  ASSERT_FALSE(unit->writeFilemarks(1));
  write("y");
  ASSERT_FALSE(unit->writeFilemarks(2));
  ASSERT_FALSE(unit->rewind());
  ASSERT_FALSE(unit->spaceToEndOfData());
  EXPECT_EQ(unit->spaceBlocks(1), code(EIO));
  EXPECT_EQ(unit->spaceFilemarks(1), code(EIO));
  ASSERT_FALSE(unit->spaceFilemarks(-1));  // between the two closing marks
  EXPECT_EQ(next(), MARK);
  ASSERT_FALSE(unit->spaceFilemarks(-2));  // in front of the mark after "y"
  ASSERT_FALSE(unit->spaceBlocks(-1));
  EXPECT_EQ(next(), "y");
  ASSERT_FALSE(unit->rewind());
  ASSERT_FALSE(unit->spaceFilemarks(1));
  EXPECT_EQ(next(), "y");
  ASSERT_FALSE(unit->rewind());
  EXPECT_EQ(unit->spaceBlocks(3), code(ENODATA));  // stops behind the first mark
  EXPECT_EQ(next(), "y");
}

TEST_P(TapeConformance, ALongRecordIntoAShortBufferFailsAndIsPassed) {
  write(std::string(200, 'L'));
  write("after");
  ASSERT_FALSE(unit->rewind());
  char small[10];
  std::size_t got = 99;
  EXPECT_EQ(unit->read(small, sizeof small, got), code(EOVERFLOW));
  EXPECT_EQ(got, 0u);  // nothing of it delivered, on every kind of unit
  EXPECT_EQ(next(), "after");
}

INSTANTIATE_TEST_SUITE_P(Units, TapeConformance, ::testing::Values("virtual", "drive"));

class VirtualImage : public ::testing::Test {
 protected:
  std::unique_ptr<TapeUnit> open(const std::string& name) {
    std::error_code ec;
    auto u = TapeUnit::open(dir.file(name), ec);
    EXPECT_TRUE(u) << ec.message();
    return u;
  }
  testing::TempDir dir;
};

TEST_F(VirtualImage, RecordsAreFramedByLittleEndianLengthsAndPaddedToEven) {
  testing::writeFile(dir.file("t.tap"), "");
  auto u = open("t.tap");
  ASSERT_FALSE(u->write("abc", 3));
  ASSERT_FALSE(u->writeFilemarks(1));
  ASSERT_FALSE(u->write("de", 2));
  std::string expected("\x03\0\0\0abc\0\x03\0\0\0" "\0\0\0\0" "\x02\0\0\0de\x02\0\0\0", 26);
  EXPECT_EQ(testing::readFile(dir.file("t.tap")), expected);
}

TEST_F(VirtualImage, CapacityEndsDataButLeavesRoomForMarksAndLabels) {
  testing::writeFile(dir.file("full.tap"), "");
  ::setenv("TORVA_TAPE_CAPACITY", "1000", 1);
  auto u = open("full.tap");
  ::unsetenv("TORVA_TAPE_CAPACITY");
  std::string block(300, 'b');
  int written = 0;
  std::error_code ec;
  while (!(ec = u->write(block.data(), block.size()))) ++written;
  EXPECT_EQ(ec, code(ENOSPC));
  EXPECT_EQ(written, 3);  // 3 x 308 bytes; a fourth would pass 1000
  EXPECT_FALSE(u->writeFilemarks(1));
  EXPECT_FALSE(u->write(std::string(80, 'E').data(), 80));
  EXPECT_FALSE(u->writeFilemarks(2));
}

TEST_F(VirtualImage, AFileSystemWithoutRoomEndsTheMediumWithItsOwnError) {
  testing::writeFile(dir.file("short.tap"), "");
  auto u = open("short.tap");
  // The image may grow to 100 bytes: a 300-byte record stops short.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 100;
  ::setrlimit(RLIMIT_FSIZE, &small);
  errno = ENOENT;  // left over from an earlier call, not this write's
  std::error_code ec = u->write(std::string(300, 'r').data(), 300);
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(ec, code(ENOSPC));
  // What part of it reached the image is no record: it is cut off at once.
  EXPECT_EQ(testing::readFile(dir.file("short.tap")), "");
  ASSERT_FALSE(u->write("ok", 2));
  EXPECT_EQ(testing::readFile(dir.file("short.tap")), std::string("\x02\0\0\0ok\x02\0\0\0", 10));
}

TEST_F(VirtualImage, AWriteBackFailureShowsAtTheTapeMark) {
  testing::writeFile(dir.file("wb.tap"), "");
  auto u = open("wb.tap");
  ASSERT_FALSE(u->write("data", 4));
  failWriteBack = true;
  std::error_code ec = u->writeFilemarks(1);
  failWriteBack = false;
  EXPECT_EQ(ec, code(EIO));
  EXPECT_FALSE(u->writeFilemarks(1));
}

TEST_F(VirtualImage, SpacingOverRecordsDoesNotAskTheImageSizeEachTime) {
  testing::writeFile(dir.file("many.tap"), "");
  auto u = open("many.tap");
  for (int i = 0; i < 500; ++i) ASSERT_FALSE(u->write("record", 6));
  ASSERT_FALSE(u->writeFilemarks(1));
  for (int i = 0; i < 500; ++i) ASSERT_FALSE(u->write("more", 4));
  ASSERT_FALSE(u->rewind());
  int before = fstatCalls;
  EXPECT_FALSE(u->spaceFilemarks(1));
  EXPECT_FALSE(u->spaceBlocks(400));
  EXPECT_FALSE(u->spaceToEndOfData());
  EXPECT_FALSE(u->spaceBlocks(-500));
  EXPECT_FALSE(u->spaceFilemarks(-1));
  EXPECT_FALSE(u->spaceBlocks(-100));
  EXPECT_LE(fstatCalls - before, 1);
}

// Images cut short or framed wrongly; each is read as far as it is sound.
struct DamagedImage {
  const char* what;
  std::string bytes;
  int records;  // whole records before the damage
  const char* fault;
};

std::string frame(const std::string& data) {
  auto n = static_cast<std::uint32_t>(data.size());
  std::string length(reinterpret_cast<const char*>(&n), 4);
  return length + data + std::string(data.size() & 1, '\0') + length;
}

const std::string SOUND = frame("ab") + std::string(4, '\0') + frame("cde");  // 26 bytes

const DamagedImage DAMAGED[] = {
    {"cut inside a record", SOUND + frame("0123456789").substr(0, 9), 2,
     "at byte 26: a record of 10 bytes runs past the end of the image (35 bytes)"},
    {"cut inside a length word", SOUND + std::string("\x02\0", 2), 2,
     "at byte 26: the image ends inside a length word"},
    {"a length of 2^31-1", SOUND + std::string("\xff\xff\xff\x7f", 4) + "abcd", 2,
     "at byte 26: a record of 2147483647 bytes runs past the end of the image (34 bytes)"},
    {"the error flag", SOUND + std::string("\x02\0\0\x80xy\x02\0\0\x80", 10), 2,
     "at byte 26: the length word 0x80000002 carries the error flag"},
    {"lengths that differ", SOUND + std::string("\x02\0\0\0xy\x03\0\0\0", 10), 2,
     "at byte 26: the lengths around a record differ (2 before, 3 after)"},
    {"random bytes", std::string("\x9c\x41\xe7\x05\x33\xd0\x8a\x6f\x12\xbe", 10), 0,
     "at byte 0: a record of 99041692 bytes runs past the end of the image (10 bytes)"},
};

TEST_F(VirtualImage, ADamagedImageIsAFramingErrorNotTheEndOfTheData) {
  for (const DamagedImage& d : DAMAGED) {
    SCOPED_TRACE(d.what);
    testing::writeFile(dir.file("bad.tap"), d.bytes);
    auto u = open("bad.tap");
    char b[64];
    std::size_t got = 0;
    std::error_code ec;
    int records = 0;
    while (!(ec = u->read(b, sizeof b, got)) || ec == code(ENODATA)) records += !ec;
    EXPECT_EQ(records, d.records);
    EXPECT_EQ(ec, code(EBADMSG));
    EXPECT_EQ(u->fault(), d.fault);
    EXPECT_EQ(u->read(b, sizeof b, got), code(EBADMSG));  // it stays in front of the damage
    ASSERT_FALSE(u->rewind());
    EXPECT_EQ(u->spaceToEndOfData(), code(EBADMSG));
  }
  testing::writeFile(dir.file("sound.tap"), SOUND);
  auto u = open("sound.tap");
  EXPECT_FALSE(u->spaceToEndOfData());
  char b[4];
  std::size_t got = 0;
  EXPECT_EQ(u->read(b, sizeof b, got), code(EIO));
}

TEST_F(VirtualImage, AnImageWithoutWritePermissionIsWriteProtected) {
  testing::writeFile(dir.file("ro.tap"), std::string("\x01\0\0\0z\0\x01\0\0\0", 10));
  ::chmod(dir.file("ro.tap").c_str(), 0444);
  auto u = open("ro.tap");
  EXPECT_TRUE(u->writeProtected());
  EXPECT_EQ(u->write("x", 1), code(EROFS));
  EXPECT_EQ(u->writeFilemarks(1), code(EROFS));
  char c = 0;
  std::size_t got = 0;
  EXPECT_FALSE(u->read(&c, 1, got));
  EXPECT_EQ(c, 'z');
}

TEST_F(VirtualImage, AMissingImageIsADriveWithoutCartridge) {
  auto u = open("later.tap");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->status(), code(ENOMEDIUM));
  EXPECT_EQ(u->rewind(), code(ENOMEDIUM));
  EXPECT_EQ(u->write("x", 1), code(ENOMEDIUM));
  EXPECT_FALSE(u->writeProtected());
  testing::writeFile(dir.file("later.tap"), "");
  EXPECT_FALSE(u->status());
  EXPECT_FALSE(u->write("x", 1));
}

TEST_F(VirtualImage, RelativeNamesAreTakenFromTheTapeDirectory) {
  testing::writeFile(dir.file("rel.tap"), "");
  ::setenv("TORVA_TAPE_DIR", dir.path().c_str(), 1);
  std::error_code ec;
  auto u = TapeUnit::open("rel.tap", ec);
  ::unsetenv("TORVA_TAPE_DIR");
  ASSERT_TRUE(u);
  EXPECT_FALSE(u->status());
  EXPECT_FALSE(TapeUnit::open("", ec));
}

// The image printer ends in failure when its output could not be written,
// whether it lists the image or copies out one record.
TEST(Tapdump, OutputThatCannotBeWrittenFailsTheRun) {
  testing::TempDir dir;
  testing::writeFile(dir.file("one.tap"), std::string("\x02\0\0\0ok\x02\0\0\0", 10));
  for (std::string args : {"", "-r 1 "}) {
    std::string command = testing::binPath("tapdump") + " " + args + dir.file("one.tap");
    EXPECT_EQ(std::system((command + " >/dev/null").c_str()), 0) << args;
    int status = std::system((command + " >/dev/full 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(status)) << args;
    EXPECT_EQ(WEXITSTATUS(status), 1) << args;
  }
}

// To the drive task a missing image is a drive without a cartridge; the image
// printer was given a wrong name, and says so.
TEST(Tapdump, AMissingImageIsSaidToBeMissing) {
  testing::TempDir dir;
  testing::ChildProcess p;
  p.start(testing::binPath("tapdump"), {dir.file("none.tap")});
  EXPECT_EQ(p.wait(), 1);
  EXPECT_EQ(p.err(), "tapdump: " + dir.file("none.tap") + ": No such file or directory\n");
  EXPECT_EQ(p.out(), "");
}

// The image printer names the damage and its byte offset, and fails; what
// comes before the damage is still listed.
TEST(Tapdump, ADamagedImageIsReportedWhereItIsDamaged) {
  testing::TempDir dir;
  for (const DamagedImage& d : DAMAGED) {
    SCOPED_TRACE(d.what);
    testing::writeFile(dir.file("bad.tap"), d.bytes);
    testing::ChildProcess p;
    p.start(testing::binPath("tapdump"), {dir.file("bad.tap")});
    EXPECT_EQ(p.wait(), 1);
    EXPECT_EQ(p.err(), "tapdump: " + dir.file("bad.tap") + ": damaged image " + d.fault + "\n");
    std::string out = p.out();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), d.records ? d.records + 1 : 0) << out;
    EXPECT_EQ(out.find("end of data"), std::string::npos);
  }
}

TEST(Tapdump, ARecordLongerThanAnyBufferItStartsWithIsListedWhole) {
  testing::TempDir dir;
  std::string big((1 << 24) + 1, 'B');
  big[12345] = 'x';
  testing::writeFile(dir.file("big.tap"), frame("small") + frame(big) + std::string(4, '\0'));
  testing::ChildProcess list, copy;
  list.start(testing::binPath("tapdump"), {dir.file("big.tap")});
  ASSERT_EQ(list.wait(), 0) << list.err();
  EXPECT_NE(list.out().find("     2  16777217 bytes  fnv1a"), std::string::npos) << list.out();
  EXPECT_NE(list.out().find("end of data"), std::string::npos);
  copy.start(testing::binPath("tapdump"), {"-r", "2", dir.file("big.tap")});
  ASSERT_EQ(copy.wait(), 0) << copy.err();
  EXPECT_TRUE(copy.out() == big);
}

}  // namespace
}  // namespace torva
