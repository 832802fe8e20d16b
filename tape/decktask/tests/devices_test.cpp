// The disc-file and sink devices.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "file_device.h"
#include "sink_device.h"
#include "system_error.h"
#include "tape/text_fields.h"
#include "torva/testing.h"

namespace {
// While set, every write-back of this process fails as a disc that lost the
// data would make it fail.
std::atomic<bool> failWriteBack{false};
}  // namespace

// Stands in for the system's call, so the device's write-back check can be
// made to see a failure.
extern "C" int fdatasync(int fd) {
  if (failWriteBack) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

namespace tape {
namespace {

namespace fs = std::filesystem;

class FileDevice : public ::testing::Test {
 protected:
  // record_bytes 0: the device knows no record size and cuts nothing off an appended file.
  std::unique_ptr<file> make(std::int32_t disc_file_size = 0x7FFFFFFF, std::int32_t record_bytes = 0) {
    return std::make_unique<file>(base.c_str(), shm->drives[0], disc_file_size, record_bytes);
  }
  std::string block(char c, std::size_t n = 16384) { return std::string(n, c); }

  torva::testing::TempDir dir;
  std::string base = dir.path() + "/recordings";
  std::unique_ptr<tape_shm> shm = std::make_unique<tape_shm>();
};

TEST_F(FileDevice, VolumesAreDirectoriesUnderTheBaseAndFilesRecordBlocks) {
  auto d = make();
  ASSERT_EQ(d->dvx_allocate(), DVX_SUCCESS);
  EXPECT_TRUE(fs::is_directory(base));
  ASSERT_EQ(d->dvx_mount("VOL1"), DVX_SUCCESS);
  ASSERT_EQ(d->dvx_openfile(2, 8, 16384, 16384, "RUN"), DVX_SUCCESS);
  for (char c : {'a', 'b', 'c'}) ASSERT_EQ(d->dvx_write(block(c).data(), 16384), DVX_SUCCESS);
  const drive_record& r = shm->drives[0];
  EXPECT_EQ(r.statistics[0], 3u);
  EXPECT_EQ(r.statistics[1], 3u * 16384);
  EXPECT_EQ(r.statistics[2], 48u);
  EXPECT_EQ(field_text(r.file_name), "RUN");
  ASSERT_EQ(d->dvx_closefile(), DVX_SUCCESS);
  EXPECT_EQ(r.statistics[0], 0u);
  EXPECT_EQ(torva::testing::readFile(base + "/VOL1/RUN"), block('a') + block('b') + block('c'));
  EXPECT_EQ(d->dvx_identify(), DVX_UNSUPPORTED);
  EXPECT_EQ(d->dvx_rewind(), DVX_UNSUPPORTED);
  EXPECT_EQ(d->dvx_load(), DVX_NO_ACTION);
}

TEST_F(FileDevice, ASplitFileOpensItsNextPartAtTheConfiguredSize) {
  auto d = make(1024 * 1024);
  d->dvx_allocate();
  d->dvx_mount("V");
  ASSERT_EQ(d->dvx_openfile(2, 8, 16384, 16384, "RUN"), DVX_SUCCESS);
  for (int i = 0; i < 130; ++i)
    ASSERT_EQ(d->dvx_write(block(static_cast<char>('A' + i / 64)).data(), 16384), DVX_SUCCESS);
  d->dvx_closefile();
  EXPECT_EQ(torva::testing::readFile(base + "/V/RUN_0"), std::string(64 * 16384, 'A'));
  EXPECT_EQ(torva::testing::readFile(base + "/V/RUN_1"), std::string(64 * 16384, 'B'));
  EXPECT_EQ(torva::testing::readFile(base + "/V/RUN_2"), std::string(2 * 16384, 'C'));
  EXPECT_FALSE(fs::exists(base + "/V/RUN"));
  // A new file starts again at part 0.
  ASSERT_EQ(d->dvx_openfile(2, 8, 16384, 16384, "NEXT"), DVX_SUCCESS);
  EXPECT_TRUE(fs::exists(base + "/V/NEXT_0"));
  // The next part is opened by the block that needs it, so a write answers for its own
  // block only: a file that ends with a full part leaves no empty part behind.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(d->dvx_write(block('N').data(), 16384), DVX_SUCCESS);
  ASSERT_EQ(d->dvx_closefile(), DVX_SUCCESS);
  EXPECT_FALSE(fs::exists(base + "/V/NEXT_1"));
}

TEST_F(FileDevice, AFailedOpenLeavesTheNextSplitFileStartingAtPartZero) {
  auto d = make(1024 * 1024);
  d->dvx_allocate();
  d->dvx_mount("F");
  EXPECT_EQ(d->dvx_openfile(1, 8, 16384, 16384, "MISSING"), DVX_SYSTEM_ERROR);
  EXPECT_EQ(d->dvx_openfile(2, 8, 16384, 16384, ".."), DVX_SYSTEM_ERROR);
  ASSERT_EQ(d->dvx_openfile(2, 8, 16384, 16384, "NEW"), DVX_SUCCESS);
  for (int i = 0; i < 130; ++i) ASSERT_EQ(d->dvx_write(block('n').data(), 16384), DVX_SUCCESS);
  ASSERT_EQ(d->dvx_closefile(), DVX_SUCCESS);
  for (const char* part : {"NEW_0", "NEW_1"})
    EXPECT_EQ(fs::file_size(base + "/F/" + part), 1024u * 1024) << part;
  EXPECT_EQ(fs::file_size(base + "/F/NEW_2"), 2u * 16384);
}

TEST_F(FileDevice, AppendingToASplitFileGoesOnInItsLastPart) {
  struct Case {
    int before, after;
    std::vector<std::size_t> parts;  // blocks in RUN_0, RUN_1, ...
  };
  const Case cases[] = {
      {70, 70, {64, 64, 12}},  // the last part has room
      {64, 3, {64, 3}},        // the last part is full
      {0, 5, {5}},             // nothing recorded yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " + " + std::to_string(c.after));
    fs::remove_all(base);
    auto d = make(1024 * 1024);
    d->dvx_allocate();
    d->dvx_mount("A");
    std::string expected;
    for (auto [count, fill] : {std::pair{c.before, 'o'}, std::pair{c.after, 'n'}}) {
      ASSERT_EQ(d->dvx_openfile(0, 8, 16384, 16384, "RUN"), DVX_SUCCESS);
      for (int i = 0; i < count; ++i) ASSERT_EQ(d->dvx_write(block(fill).data(), 16384), DVX_SUCCESS);
      ASSERT_EQ(d->dvx_closefile(), DVX_SUCCESS);
      expected += block(fill, 16384 * static_cast<std::size_t>(count));
    }
    std::string recorded;
    for (std::size_t p = 0; p < c.parts.size(); ++p) {
      std::string part = torva::testing::readFile(base + "/A/RUN_" + std::to_string(p));
      EXPECT_EQ(part.size(), c.parts[p] * 16384) << p;
      recorded += part;
    }
    EXPECT_EQ(recorded, expected);
    EXPECT_FALSE(fs::exists(base + "/A/RUN_" + std::to_string(c.parts.size())));
  }
}

// A recorded block of 1024 bytes as far as a write of it has gone: its
// header, which promises 900 bytes of data, and what follows up to bytes.
std::string blockBegun(std::size_t bytes) {
  data_block_header h{};
  std::memcpy(h.magic, data_block_magic, sizeof h.magic);
  h.order_mark = 1;
  h.data_length = 900;
  std::string b(1024, 'x');
  std::memcpy(b.data(), &h, sizeof h);
  return b.substr(0, bytes);
}

// A file that one drive holds open to write ends, while that drive writes,
// in a block only partly there: another drive neither cuts nor writes it,
// whichever way it asks to write, until the writer has closed it. Reading
// it is no harm.
TEST_F(FileDevice, AFileThatAnotherDriveWritesIsNotOpenedToWrite) {
  constexpr std::int32_t NO_SPLIT = 0x7FFFFFFF, RECORD = 1024;
  struct Case {
    const char* what;
    std::int32_t split;
    std::int16_t writer_mode, other_mode;
    bool refused;
  };
  const Case cases[] = {
      {"an append to a file being written", NO_SPLIT, 2, 0, true},
      {"an unlabelled append", NO_SPLIT, 2, 8, true},
      {"an append to a file being appended to", NO_SPLIT, 0, 0, true},
      {"an append to the last part of a split file being written", 2 * RECORD, 2, 0, true},
      {"a read", NO_SPLIT, 2, 9, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "RUN" + std::to_string(n++);
    const std::string disc = base + "/V/" + name + (c.split == NO_SPLIT ? "" : "_1");
    auto writer = make(c.split, RECORD);
    file other(base.c_str(), shm->drives[1], c.split, RECORD);
    for (file* d : {writer.get(), &other}) {
      ASSERT_EQ(d->dvx_allocate(), DVX_SUCCESS);
      ASSERT_EQ(d->dvx_mount("V"), DVX_SUCCESS);
    }
    ASSERT_EQ(writer->dvx_openfile(c.writer_mode, 8, RECORD, RECORD, name.c_str()), DVX_SUCCESS);
    for (char f : {'a', 'b', 'c'}) ASSERT_EQ(writer->dvx_write(block(f, RECORD).data(), RECORD), DVX_SUCCESS);
    std::ofstream(disc, std::ios::app | std::ios::binary) << blockBegun(600);
    const std::string during = torva::testing::readFile(disc);
    dvx_status st = other.dvx_openfile(c.other_mode, 8, RECORD, RECORD, name.c_str());
    EXPECT_TRUE(torva::testing::readFile(disc) == during) << "the file was changed";
    if (c.refused) {
      EXPECT_EQ(st, DVX_SYSTEM_ERROR);
      EXPECT_EQ(status_text(st), "Another drive is writing this file: open refused, nothing cut or written");
    } else {
      EXPECT_EQ(st, DVX_SUCCESS);
      EXPECT_EQ(other.dvx_closefile(), DVX_SUCCESS);
    }
    // The writer's block, whole now; then the file is free to append to.
    ASSERT_EQ(writer->dvx_write(block('d', RECORD).data(), RECORD), DVX_SUCCESS);
    ASSERT_EQ(writer->dvx_closefile(), DVX_SUCCESS);
    ASSERT_EQ(other.dvx_openfile(0, 8, RECORD, RECORD, name.c_str()), DVX_SUCCESS);
    ASSERT_EQ(other.dvx_write(block('e', RECORD).data(), RECORD), DVX_SUCCESS);
    ASSERT_EQ(other.dvx_closefile(), DVX_SUCCESS);
    std::string recorded;
    for (int part = 0; c.split != NO_SPLIT && part < 3; ++part)
      recorded += torva::testing::readFile(base + "/V/" + name + "_" + std::to_string(part));
    if (c.split == NO_SPLIT) recorded = torva::testing::readFile(disc);
    EXPECT_TRUE(recorded == block('a', RECORD) + block('b', RECORD) + block('c', RECORD) + block('d', RECORD) +
                                block('e', RECORD))
        << recorded.size() << " bytes recorded";
  }
}

// A disc that fills is a file size limit here: the write that passes it
// stops part-way, as one stops when the disc runs out.
TEST_F(FileDevice, AWriteThatFailsPartWayLeavesWholeBlocksAndTheCloseReportsIt) {
  auto d = make();
  d->dvx_allocate();
  d->dvx_mount("LIMIT");
  ASSERT_EQ(d->dvx_openfile(2, 8, 16384, 16384, "RUN"), DVX_SUCCESS);
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit limit = old;
  limit.rlim_cur = 16384 * 5 / 2;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  dvx_status written[3];
  for (int i = 0; i < 3; ++i) written[i] = d->dvx_write(block(static_cast<char>('a' + i)).data(), 16384);
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(written[0], DVX_SUCCESS);
  EXPECT_EQ(written[1], DVX_SUCCESS);
  EXPECT_EQ(written[2], DVX_SYSTEM_ERROR);
  EXPECT_EQ(status_text(written[2]), "File too large");
  EXPECT_EQ(fs::file_size(base + "/LIMIT/RUN"), 2u * 16384);
  EXPECT_EQ(d->dvx_closefile(), DVX_SYSTEM_ERROR);
  EXPECT_EQ(status_text(DVX_SYSTEM_ERROR), "File too large");
  // With room again, an append lands on the block grid.
  ASSERT_EQ(d->dvx_openfile(0, 8, 16384, 16384, "RUN"), DVX_SUCCESS);
  for (char c : {'d', 'e'}) ASSERT_EQ(d->dvx_write(block(c).data(), 16384), DVX_SUCCESS);
  EXPECT_EQ(d->dvx_closefile(), DVX_SUCCESS);
  EXPECT_EQ(torva::testing::readFile(base + "/LIMIT/RUN"),
            block('a') + block('b') + block('d') + block('e'));
}

TEST_F(FileDevice, NoSplittingForZeroNegativeOrTheNoLimitMark) {
  int n = 0;
  for (std::int32_t size : {0, -1024, 0x7FFFFFFF}) {
    auto d = make(size);
    d->dvx_allocate();
    std::string volume = "S" + std::to_string(n++);
    d->dvx_mount(volume.c_str());
    ASSERT_EQ(d->dvx_openfile(2, 8, 0, 0, "RUN"), DVX_SUCCESS) << size;
    d->dvx_write(block('x', 2048).data(), 2048);
    d->dvx_closefile();
    EXPECT_TRUE(fs::exists(base + "/" + volume + "/RUN")) << size;
  }
}

TEST_F(FileDevice, OpenModesOnExistingAndMissingFiles) {
  auto d = make();
  d->dvx_allocate();
  d->dvx_mount("M");
  torva::testing::writeFile(base + "/M/OLD", "first");
  struct Case {
    std::int16_t mode;
    const char* name;
    dvx_status expected;
  };
  const Case cases[] = {
      {2, "OLD", DVX_SYSTEM_ERROR}, {10, "OLD", DVX_SYSTEM_ERROR}, {2, "NEW2", DVX_SUCCESS},
      {1, "MISSING", DVX_SYSTEM_ERROR}, {9, "OLD", DVX_SUCCESS}, {1, "OLD", DVX_SUCCESS},
      {0, "NEW0", DVX_SUCCESS}, {3, "OLD", DVX_UNSUPPORTED}, {-1, "OLD", DVX_UNSUPPORTED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(d->dvx_openfile(c.mode, 8, 0, 0, c.name), c.expected) << c.mode << " " << c.name;
    d->dvx_closefile();
  }
  // Mode 0 appends to what an earlier run recorded.
  ASSERT_EQ(d->dvx_openfile(0, 8, 0, 0, "OLD"), DVX_SUCCESS);
  d->dvx_write("-more", 5);
  d->dvx_closefile();
  EXPECT_EQ(torva::testing::readFile(base + "/M/OLD"), "first-more");
}

// A pipe or a directory where a recorded file belongs is refused at once:
// the drive task never waits on a pipe's other end.
TEST_F(FileDevice, APipeOrDirectoryWhereAFileBelongsIsRefused) {
  auto d = make();
  d->dvx_allocate();
  d->dvx_mount("P");
  ASSERT_EQ(::mkfifo((base + "/P/PIPE").c_str(), 0600), 0);
  fs::create_directory(base + "/P/DIR");
  // In a child, so that an open that waits fails the test instead of hanging it.
  pid_t child = ::fork();
  if (child == 0) {
    int wrong = 0;
    for (const char* name : {"PIPE", "DIR"})
      for (std::int16_t mode : {1, 0}) wrong += d->dvx_openfile(mode, 8, 0, 0, name) != DVX_SYSTEM_ERROR;
    ::_exit(wrong);
  }
  EXPECT_EQ(torva::testing::waitForChild(child), 0);
}

TEST_F(FileDevice, NamesThatWouldLeaveTheirDirectoryAreRefused) {
  auto d = make();
  d->dvx_allocate();
  for (const char* name : {"", ".", "..", "a/b", "../x", "a\\b", "/abs"}) {
    EXPECT_EQ(d->dvx_mount(name), DVX_SYSTEM_ERROR) << name;
    EXPECT_EQ(d->dvx_init(name, 2, 0, ""), DVX_SYSTEM_ERROR) << name;
    EXPECT_EQ(d->dvx_openfile(2, 8, 0, 0, name), DVX_SYSTEM_ERROR) << name;
    EXPECT_EQ(status_text(DVX_SYSTEM_ERROR), "Invalid argument");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 0);
  EXPECT_FALSE(fs::exists(dir.path() + "/x"));
}

TEST_F(FileDevice, InitialiseMakesTheVolumeAndKeepsWhatItHolds) {
  auto d = make();
  d->dvx_allocate();
  d->dvx_mount("KEEP");
  torva::testing::writeFile(base + "/KEEP/RUN", "data");
  d->dvx_mount("OTHER");
  EXPECT_EQ(d->dvx_init("KEEP", 2, 0, "KEEP"), DVX_SUCCESS);
  EXPECT_EQ(d->dvx_init("FRESH", 2, 0, ""), DVX_SUCCESS);
  EXPECT_TRUE(fs::is_directory(base + "/FRESH"));
  EXPECT_EQ(torva::testing::readFile(base + "/KEEP/RUN"), "data");
  EXPECT_EQ(d->current_directory(), base);  // back at the base, nothing mounted
}

TEST_F(FileDevice, AFullDiscFailsTheWriteWithTheSystemsText) {
  auto d = make();
  d->dvx_allocate();
  d->dvx_mount("FULL");
  ASSERT_EQ(::symlink("/dev/full", (base + "/FULL/RUN").c_str()), 0);
  ASSERT_EQ(d->dvx_openfile(0, 8, 0, 0, "RUN"), DVX_SUCCESS);
  EXPECT_EQ(d->dvx_write(block('z').data(), 16384), DVX_SYSTEM_ERROR);
  EXPECT_EQ(status_text(DVX_SYSTEM_ERROR), "No space left on device");
}

// Data that may not have reached the disc is reported by whichever request
// closes its file: close file, the write that starts a split file's next
// part, a dismount or deallocate that gives its volume up, and the open that
// finds another file still open. A write that failed so is reported again
// by the close that ends its file.
TEST_F(FileDevice, AFailedWriteBackIsReportedByTheRequestThatClosesTheFile) {
  struct Case {
    const char* what;
    std::int32_t disc_file_size;
    dvx_status (*closing)(file&);
    dvx_status close_after;
  };
  const Case cases[] = {
      {"close file", 0x7FFFFFFF, [](file& d) { return d.dvx_closefile(); }, DVX_SUCCESS},
      {"next part", 16 * 1024,
       [](file& d) {
         failWriteBack = false;
         d.dvx_write(std::string(16384, 'f').data(), 16384);
         failWriteBack = true;
         return d.dvx_write(std::string(16384, 'n').data(), 16384);
       },
       DVX_SYSTEM_ERROR},
      // A volume given up without a close ends its file there.
      {"dismount", 0x7FFFFFFF, [](file& d) { return d.dvx_unload(); }, DVX_SUCCESS},
      {"deallocate", 0x7FFFFFFF, [](file& d) { return d.dvx_deallocate(); }, DVX_SUCCESS},
      {"open of another file", 0x7FFFFFFF, [](file& d) { return d.dvx_openfile(2, 8, 0, 0, "NEXT"); },
       DVX_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base);
    auto d = make(c.disc_file_size);
    d->dvx_allocate();
    d->dvx_mount("WB");
    ASSERT_EQ(d->dvx_openfile(2, 8, 16384, 16384, "RUN"), DVX_SUCCESS);
    failWriteBack = true;
    dvx_status st = c.closing(*d);
    failWriteBack = false;
    EXPECT_EQ(st, DVX_SYSTEM_ERROR);
    EXPECT_EQ(status_text(st), "Input/output error");
    EXPECT_EQ(d->dvx_closefile(), c.close_after);
    EXPECT_EQ(status_text(c.close_after), dvx_ok(c.close_after) ? "Operation Successfully Completed"
                                                                : "Input/output error");
    // Then the device goes on.
    EXPECT_EQ(d->dvx_openfile(2, 8, 16384, 16384, "AGAIN"), DVX_SUCCESS);
    EXPECT_EQ(d->dvx_closefile(), DVX_SUCCESS);
  }
}

// The next part of a split file cannot be started (here: a file of its name
// is in the way): the write that needed it fails, and the request that ends
// the file (close, dismount, deallocate) reports that failure again, once.
TEST_F(FileDevice, AFailedStartOfTheNextPartIsReportedByTheRequestThatEndsTheFile) {
  struct Case {
    const char* what;
    dvx_status (*ending)(file&);
  };
  const Case cases[] = {
      {"close file", [](file& d) { return d.dvx_closefile(); }},
      {"dismount", [](file& d) { return d.dvx_unload(); }},
      {"deallocate", [](file& d) { return d.dvx_deallocate(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base);
    auto d = make(2 * 16384);
    d->dvx_allocate();
    d->dvx_mount("S");
    torva::testing::writeFile(base + "/S/RUN_1", "in the way");
    ASSERT_EQ(d->dvx_openfile(2, 8, 16384, 16384, "RUN"), DVX_SUCCESS);
    for (char b : {'a', 'b'}) ASSERT_EQ(d->dvx_write(block(b).data(), 16384), DVX_SUCCESS);
    EXPECT_EQ(d->dvx_write(block('c').data(), 16384), DVX_SYSTEM_ERROR);
    EXPECT_EQ(status_text(DVX_SYSTEM_ERROR), "File exists");
    keep_system_error(0);
    dvx_status ended = c.ending(*d);
    EXPECT_EQ(ended, DVX_SYSTEM_ERROR);
    EXPECT_EQ(status_text(ended), "File exists");
    EXPECT_EQ(d->dvx_closefile(), DVX_SUCCESS);
    EXPECT_EQ(torva::testing::readFile(base + "/S/RUN_0"), block('a') + block('b'));
    EXPECT_EQ(torva::testing::readFile(base + "/S/RUN_1"), "in the way");
  }
}

TEST_F(FileDevice, APlainFileWhereAVolumeBelongsIsNotADirectory) {
  auto d = make();
  ASSERT_EQ(d->dvx_allocate(), DVX_SUCCESS);
  torva::testing::writeFile(base + "/PLAIN", "x");
  EXPECT_EQ(d->dvx_mount("PLAIN"), DVX_SYSTEM_ERROR);
  EXPECT_EQ(status_text(DVX_SYSTEM_ERROR), "Not a directory");
  base += "/PLAIN";
  EXPECT_EQ(make()->dvx_allocate(), DVX_SYSTEM_ERROR);
  EXPECT_EQ(status_text(DVX_SYSTEM_ERROR), "Not a directory");
}

TEST_F(FileDevice, AMissingBaseThatCannotBeMadeFailsTheAllocation) {
  base = "/proc/no-such-dir/recordings";
  EXPECT_EQ(make()->dvx_allocate(), DVX_SYSTEM_ERROR);
}

TEST(SinkDevice, DensityChoosesTheDelayAndWritesAreCountedNotKept) {
  auto shm = std::make_unique<tape_shm>();
  sink s("bin", shm->drives[0]);
  const std::pair<std::int16_t, std::int16_t> cases[] = {{1, 30}, {7, 30}, {2, 15}, {3, 10},
                                                         {4, 3},  {0, 0},  {-1, 0}};
  for (auto [density, delay] : cases) {
    EXPECT_EQ(s.dvx_init("V", 2, density, ""), DVX_SUCCESS);
    EXPECT_EQ(s.delay(), delay) << density;
  }
  s.dvx_init("V", 2, 1, "");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.dvx_write("abc", 3), DVX_SUCCESS);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_EQ(shm->drives[0].statistics[0], 1u);
  EXPECT_EQ(shm->drives[0].statistics[1], 3u);
  for (dvx_status st : {s.dvx_load(), s.dvx_allocate(), s.dvx_deallocate(), s.dvx_mount("x"),
                        s.dvx_identify(), s.dvx_unload(), s.dvx_rewind(), s.dvx_close()})
    EXPECT_EQ(st, DVX_NO_ACTION);
  s.dvx_closefile();
  EXPECT_EQ(shm->drives[0].statistics[0], 0u);
}

}  // namespace
}  // namespace tape
