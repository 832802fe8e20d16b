// The tape device classes on virtual tapes, driven as the tape server drives
// them: requests in the drive record, one do_work each.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ansi_label.h"
#include "drive_task.h"
#include "system_error.h"
#include "tape/tape_log.h"
#include "tape/text_fields.h"
#include "torva/tape_unit.h"
#include "torva/testing.h"
#include "win32_tape.h"

namespace tape {
namespace {

// A unit that refuses to change its block size and transfers all the same,
// as a drive that keeps a block size of its own does.
class KeepsItsBlockSize : public torva::TapeUnit {
 public:
  explicit KeepsItsBlockSize(std::unique_ptr<torva::TapeUnit> unit) : unit_(std::move(unit)) {}
  std::error_code setBlockSize(std::uint32_t) override {
    return std::make_error_code(std::errc::invalid_argument);
  }
  std::error_code status() override { return unit_->status(); }
  bool writeProtected() override { return unit_->writeProtected(); }
  std::error_code write(const void* data, std::size_t length) override {
    return unit_->write(data, length);
  }
  std::error_code read(void* data, std::size_t length, std::size_t& got) override {
    return unit_->read(data, length, got);
  }
  std::error_code writeFilemarks(std::uint32_t count) override { return unit_->writeFilemarks(count); }
  std::error_code spaceFilemarks(std::int32_t count) override { return unit_->spaceFilemarks(count); }
  std::error_code spaceBlocks(std::int32_t count) override { return unit_->spaceBlocks(count); }
  std::error_code rewind() override { return unit_->rewind(); }
  std::error_code spaceToEndOfData() override { return unit_->spaceToEndOfData(); }
  std::error_code eject() override { return unit_->eject(); }

 private:
  std::unique_ptr<torva::TapeUnit> unit_;
};

// The unit a device's tape access layer holds.
struct unit_of : win32_tape {
  static std::unique_ptr<torva::TapeUnit>& in(dvx_device& device) {
    return dynamic_cast<win32_tape&>(device).*(&unit_of::unit_);
  }
};

class TapeDevices : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ::setenv("TORVA_TAPE_DIR", dir.path().c_str(), 1);
    shm->master.tape_block_size = 1024;
  }
  void TearDown() override {
    ::unsetenv("TORVA_TAPE_DIR");
    ::unsetenv("TORVA_TAPE_CAPACITY");
  }
  void make(const std::string& image) {
    device = make_device(GetParam(), image, "", shm->master, record());
  }
  drive_record& record() { return shm->drives[0]; }
  std::int32_t request(std::int32_t word) {
    record().state = word;
    do_work(*shm, 0, *device);
    return record().state;
  }
  std::int32_t initialise(const char* volume, const char* current) {
    put_text(record().volume_name, volume);
    put_text(record().message, current);
    record().label_type = 2;
    record().density = 0;
    return request(DRV_INITIALISE);
  }
  std::int32_t mount(const char* volume) {
    put_text(record().volume_name, volume);
    return request(DRV_MOUNT_VOLUME);
  }
  std::int32_t open(const char* file, std::int32_t mode = 2, std::int32_t label = 2) {
    put_text(record().file_name, file);
    record().mode = mode;
    record().label_type = label;
    record().record_length = record().block_length = 0;
    return request(DRV_OPEN_FILE);
  }
  std::int32_t write(char fill) {
    std::memset(record().data, fill, 1024);
    record().write_length = 1024;
    return request(DRV_WRITE_BLOCK);
  }
  std::string message() { return field_text(record().message); }
  // The first byte of the next block the device reads, or the failure's text.
  std::string next_block() {
    char b[2048] = {};
    dvx_status st = device->dvx_read(b, sizeof b);
    return dvx_ok(st) ? std::string(1, b[0]) : status_text(st);
  }
  // Writes an image through a tape unit of its own.
  void write_image(const std::string& name, const std::vector<std::string>& records) {
    torva::testing::writeFile(dir.file(name), "");
    std::error_code ec;
    auto unit = torva::TapeUnit::open(dir.file(name), ec);
    for (const std::string& r : records)
      ASSERT_FALSE(r == "TM" ? unit->writeFilemarks(1) : unit->write(r.data(), r.size()));
  }

  // The image as a list: labels by their kind and chief fields, data blocks
  // by their size and first byte, tape marks.
  std::vector<std::string> image(const std::string& name) {
    std::error_code ec;
    auto unit = torva::TapeUnit::open(dir.file(name), ec);
    std::vector<std::string> out;
    char b[2048];
    for (;;) {
      std::size_t got = 0;
      ec = unit->read(b, sizeof b, got);
      if (ec.value() == ENODATA) {
        out.push_back("TM");
        continue;
      }
      if (ec) break;
      std::string r(b, got), kind = r.substr(0, 4);
      if (got != 80)
        out.push_back("DATA " + std::to_string(got) + " " + r[0]);
      else if (kind == "VOL1")
        out.push_back("VOL1 " + r.substr(4, 6));
      else if (kind == "HDR1")
        out.push_back("HDR1 " + r.substr(4, 17) + r.substr(21, 6) + " " + r.substr(31, 4));
      else if (kind == "EOF1")
        out.push_back("EOF1 " + r.substr(4, 17) + r.substr(21, 6) + " " + r.substr(31, 4) + " " +
                      r.substr(54, 6));
      else
        out.push_back(kind + " " + r.substr(4, 11));
    }
    return out;
  }

  // Records 1024-byte blocks of 'f' in file RUN of a new volume on a tape
  // with room for 5000 bytes, until a write fails; the blocks written whole.
  std::string fill_tape(const std::string& image_name, const char* volume) {
    torva::testing::writeFile(dir.file(image_name), "");
    ::setenv("TORVA_TAPE_CAPACITY", "5000", 1);
    make(image_name);
    request(DRV_ALLOCATE);
    initialise(volume, "");
    mount(volume);
    EXPECT_EQ(open("RUN"), DRV_FILE_OPEN) << message();
    std::string written;
    while (write('f') == DRV_FILE_OPEN) written += 'f';
    return written;
  }
  // A new drive task allocated the empty image, the volume labelled on it and mounted.
  void mount_new_volume(const std::string& image, const char* volume) {
    torva::testing::writeFile(dir.file(image), "");
    make(image);
    request(DRV_ALLOCATE);
    ASSERT_EQ(initialise(volume, ""), DRV_ALLOCATED);
    ASSERT_EQ(mount(volume), DRV_MOUNTED) << message();
  }
  void leave_run1(const std::string& blocks, std::size_t cut, const std::string& garbage = "");
  // The image as a writer leaves it that was stopped short of its last
  // items (records and tape marks), garbage put behind them; a new drive
  // task is allocated it.
  void take_off(const std::string& name, std::size_t items, const std::string& garbage = "");
  // What initialise writes: the Exabyte writes no HDR1.
  std::vector<std::string> volume_start(const std::string& volume) {
    std::vector<std::string> r = {"VOL1 " + volume + "  "};
    if (GetParam() != "exabyte") r.push_back("HDR1                  " + volume + "   0001");
    r.push_back("TM");
    return r;
  }
  // A labelled file as image() lists it: one 1024-byte data block per fill byte.
  static std::vector<std::string> labelled_file(const std::string& name, const std::string& volume,
                                                const std::string& seq, const std::string& blocks) {
    std::string id = name + std::string(17 - name.size(), ' ') + volume + "  ";
    std::vector<std::string> r = {"HDR1 " + id + " " + seq, "HDR2 F0102401024", "TM"};
    for (char c : blocks) r.push_back(std::string("DATA 1024 ") + c);
    r.push_back("TM");
    r.push_back("EOF1 " + id + " " + seq + " " + format_text("%06zu", blocks.size()));
    r.push_back("EOF2 F0102401024");
    r.push_back("TM");
    return r;
  }

  torva::testing::TempDir dir;
  std::unique_ptr<tape_shm> shm = std::make_unique<tape_shm>();
  std::unique_ptr<dvx_device> device;
};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const std::vector<std::string> DATA_END = {"TM"};

TEST_P(TapeDevices, InitialiseMountAndTwoLabelledFiles) {
  torva::testing::writeFile(dir.file("t.tap"), "");
  make("t.tap");
  ASSERT_EQ(request(DRV_ALLOCATE), DRV_ALLOCATED) << message();
  EXPECT_EQ(static_cast<dvx_status>(record().result), DVX_SUCCESS) << message();
  ASSERT_EQ(initialise("VOLA", ""), DRV_ALLOCATED);
  ASSERT_EQ(static_cast<dvx_status>(record().result), DVX_SUCCESS) << message();
  ASSERT_EQ(mount("VOLA"), DRV_MOUNTED) << message();
  ASSERT_EQ(open("FILE1"), DRV_FILE_OPEN) << message();
  for (char c : {'a', 'b', 'c'}) ASSERT_EQ(write(c), DRV_FILE_OPEN) << message();
  ASSERT_EQ(request(DRV_CLOSE_FILE), DRV_MOUNTED) << message();
  ASSERT_EQ(open("FILE2"), DRV_FILE_OPEN) << message();
  for (char c : {'d', 'e'}) ASSERT_EQ(write(c), DRV_FILE_OPEN);
  ASSERT_EQ(request(DRV_CLOSE_FILE), DRV_MOUNTED);
  ASSERT_EQ(request(DRV_DISMOUNT_VOLUME), DRV_ALLOCATED);
  ASSERT_EQ(request(DRV_DEALLOCATE), DRV_FREE);

  EXPECT_EQ(image("t.tap"), volume_start("VOLA") + labelled_file("FILE1", "VOLA", "0001", "abc") +
                                labelled_file("FILE2", "VOLA", "0002", "de") + DATA_END);
}

// A blank cartridge put into the drive after files were written on another
// is labelled as the first volume of a drive is: its own HDR1 is 0001.
TEST_P(TapeDevices, ABlankTapeLabelledAfterAnotherStartsItsCountAfresh) {
  ASSERT_NO_FATAL_FAILURE(mount_new_volume("b.tap", "VOLA"));
  for (const char* file : {"FILE1", "FILE2"}) {
    ASSERT_EQ(open(file), DRV_FILE_OPEN) << message();
    ASSERT_EQ(request(DRV_CLOSE_FILE), DRV_MOUNTED) << message();
  }
  ASSERT_EQ(request(DRV_DISMOUNT_VOLUME), DRV_ALLOCATED) << message();
  torva::testing::writeFile(dir.file("b.tap"), "");
  ASSERT_EQ(initialise("VOLB", ""), DRV_ALLOCATED);
  ASSERT_EQ(static_cast<dvx_status>(record().result), DVX_SUCCESS) << message();
  EXPECT_EQ(image("b.tap"), volume_start("VOLB") + DATA_END);
}

TEST_P(TapeDevices, AnotherVolumeIsTheWrongVolume) {
  torva::testing::writeFile(dir.file("v.tap"), "");
  make("v.tap");
  request(DRV_ALLOCATE);
  initialise("VOLA", "");
  EXPECT_EQ(mount("VOLB"), DRV_ALLOCATED);
  EXPECT_EQ(static_cast<dvx_status>(record().result), DVX_WRONG_VOLUME);
  EXPECT_EQ(field_text(record().volume_name), "VOLA");
  // Relabelling a volume needs its current name; the DLT takes "TORVA" for any.
  initialise("VOLC", "OTHER");
  EXPECT_EQ(static_cast<dvx_status>(record().result), DVX_WRONG_VOLUME);
  initialise("VOLC", "TORVA");
  EXPECT_EQ(static_cast<dvx_status>(record().result),
            GetParam() == "dlt" ? DVX_SUCCESS : DVX_WRONG_VOLUME);
  EXPECT_EQ(mount("VOLA"), GetParam() == "dlt" ? DRV_ALLOCATED : DRV_MOUNTED);
}

TEST_P(TapeDevices, AFullTapeStopsTheDriveAndItsCloseEndsTheFileAndReportsTheFailure) {
  std::string written = fill_tape("full.tap", "VOLF");
  EXPECT_EQ(record().state, DRV_STOPPED);
  EXPECT_EQ(message(), "No space left on device");
  EXPECT_FALSE(written.empty());
  // The trailer goes on the tape, and the close still answers the failure.
  EXPECT_EQ(request(DRV_CLOSE_FILE), DRV_STOPPED);
  EXPECT_EQ(static_cast<dvx_status>(record().result), DVX_SYSTEM_ERROR);
  EXPECT_EQ(message(), "No space left on device");
  // A close asked again finds the file ended and writes nothing more; the
  // next file has no failure of its own to report.
  EXPECT_EQ(request(DRV_CLOSE_FILE), DRV_MOUNTED) << message();
  ASSERT_EQ(open("NEXT"), DRV_FILE_OPEN) << message();
  EXPECT_EQ(request(DRV_CLOSE_FILE), DRV_MOUNTED) << message();
  EXPECT_EQ(request(DRV_DISMOUNT_VOLUME), DRV_ALLOCATED);
  EXPECT_EQ(image("full.tap"), volume_start("VOLF") + labelled_file("RUN", "VOLF", "0001", written) +
                                   labelled_file("NEXT", "VOLF", "0002", "") + DATA_END);
}

// A client that gives the volume up after a failed write without closing the
// file, and the task's stop, end the file first: the next file follows its
// trailer instead of overwriting its blocks. The giving up that ends the file
// answers its failed write again, as a close would; the next file's close
// does not.
TEST_P(TapeDevices, AFileLeftOpenIsEndedWhenItsTapeIsGivenUp) {
  struct Case {
    const char* what;
    // Gives the tape up and leaves the drive allocated; the giving up's answer.
    std::function<dvx_status()> give_up;
  };
  const Case cases[] = {
      {"dismount",
       [&] {
         EXPECT_EQ(request(DRV_DISMOUNT_VOLUME), DRV_ALLOCATED);
         return static_cast<dvx_status>(record().result);
       }},
      {"deallocate",
       [&] {
         EXPECT_EQ(request(DRV_DEALLOCATE), DRV_FREE);
         auto st = static_cast<dvx_status>(record().result);
         EXPECT_EQ(request(DRV_ALLOCATE), DRV_ALLOCATED) << message();
         return st;
       }},
      {"the task's stop",
       [&] {
         dvx_status st = device->dvx_close();
         EXPECT_EQ(request(DRV_ALLOCATE), DRV_ALLOCATED) << message();
         return st;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string written = fill_tape("left.tap", "VOLL");
    ASSERT_EQ(record().state, DRV_STOPPED);
    EXPECT_EQ(c.give_up(), DVX_SYSTEM_ERROR) << message();
    ASSERT_EQ(mount("VOLL"), DRV_MOUNTED) << message();
    ASSERT_EQ(open("NEXT"), DRV_FILE_OPEN) << message();
    EXPECT_EQ(request(DRV_CLOSE_FILE), DRV_MOUNTED) << message();
    EXPECT_EQ(image("left.tap"), volume_start("VOLL") + labelled_file("RUN", "VOLL", "0001", written) +
                                     labelled_file("NEXT", "VOLL", "0002", "") + DATA_END);
  }
}

// The image t.tap as a writer of RUN1 leaves it that stopped short of the
// last items of its file and of the tape's end: RUN1, with a block for each
// byte of blocks, is recorded and closed on a new volume VOLT, then those
// items are taken off the image again.
void TapeDevices::leave_run1(const std::string& blocks, std::size_t cut, const std::string& garbage) {
  ASSERT_NO_FATAL_FAILURE(mount_new_volume("t.tap", "VOLT"));
  ASSERT_EQ(open("RUN1"), DRV_FILE_OPEN) << message();
  for (char c : blocks) ASSERT_EQ(write(c), DRV_FILE_OPEN) << message();
  ASSERT_EQ(request(DRV_CLOSE_FILE), DRV_MOUNTED) << message();
  ASSERT_NO_FATAL_FAILURE(take_off("t.tap", cut, garbage));
}

void TapeDevices::take_off(const std::string& name, std::size_t items, const std::string& garbage) {
  device.reset();
  std::string bytes = torva::testing::readFile(dir.file(name));
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at + 4 <= bytes.size();) {
    starts.push_back(at);
    std::uint32_t n;
    std::memcpy(&n, bytes.data() + at, 4);
    at += n == 0 ? 4 : 8 + std::uint64_t{n} + (n & 1);
  }
  ASSERT_LE(items, starts.size());
  bytes.resize(items ? starts[starts.size() - items] : bytes.size());
  torva::testing::writeFile(dir.file(name), bytes + garbage);
  make(name);
  request(DRV_ALLOCATE);
}

// A file that its writer never ended (the drive task killed, the power lost,
// at any point of its writing or its close) is ended before the next
// labelled file is written: its blocks and headers stay, a trailer counting
// its whole blocks follows them, then the next file, numbered after it. An
// HDR1 written alone (no HDR2, no data) can have no trailer: it is dropped,
// and the next file takes its number.
TEST_P(TapeDevices, ALabelledWriteFirstEndsALastFileThatWasNeverEnded) {
  struct Case {
    const char* left;
    std::string recorded;             // RUN1's blocks before it was closed
    std::size_t cut;                  // items of its close and end taken off again
    std::optional<std::string> kept;  // its blocks still on the tape; none: no RUN1 left
  };
  const Case cases[] = {
      {"one closing tape mark", "abc", 1, "abc"},
      {"no closing tape marks", "abc", 2, "abc"},
      {"no EOF2", "abc", 3, "abc"},
      {"no trailer labels", "abc", 4, "abc"},
      {"its data, no tape mark after it", "abc", 5, "abc"},
      {"part of its data", "abc", 6, "ab"},
      {"its headers and their tape mark", "abc", 8, ""},
      {"its headers", "abc", 9, ""},
      {"a file without data, one tape mark of its close", "", 4, ""},
      {"its HDR1 alone", "abc", 10, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    ASSERT_NO_FATAL_FAILURE(leave_run1(c.recorded, c.cut));
    ASSERT_EQ(mount("VOLT"), DRV_MOUNTED) << message();
    ASSERT_EQ(open("RUN2"), DRV_FILE_OPEN) << message();
    ASSERT_EQ(request(DRV_CLOSE_FILE), DRV_MOUNTED) << message();
    std::vector<std::string> run1 = c.kept ? labelled_file("RUN1", "VOLT", "0001", *c.kept)
                                           : std::vector<std::string>{};
    EXPECT_EQ(image("t.tap"), volume_start("VOLT") + run1 +
                                  labelled_file("RUN2", "VOLT", c.kept ? "0002" : "0001", "") + DATA_END);
  }
}

// Where the tape does not show where its last file ends (here a record
// torn in its data, as a virtual tape's writer stopped in a write leaves
// it), a labelled write is refused and the tape left as it is.
TEST_P(TapeDevices, ALabelledWriteIsRefusedWhereTheLastFilesEndCannotBeTold) {
  ASSERT_NO_FATAL_FAILURE(leave_run1("abc", 5, std::string("\x00\x04\x00\x00" "dd", 6)));
  std::string before = torva::testing::readFile(dir.file("t.tap"));
  ASSERT_EQ(mount("VOLT"), DRV_MOUNTED) << message();
  EXPECT_EQ(open("RUN2"), DRV_MOUNTED);
  EXPECT_EQ(message(), "Where the tape's last file ends cannot be told: open refused, nothing written");
  EXPECT_EQ(torva::testing::readFile(dir.file("t.tap")), before);
}

// A labelled file carries its place among the labelled files of the volume
// whatever came between it and the file before.
TEST_P(TapeDevices, EveryLabelledFileCarriesItsPlaceOnTheVolume) {
  struct Case {
    const char* between;
    std::function<void()> step;  // leaves VOLN mounted
  };
  const Case cases[] = {
      {"nothing", [] {}},
      {"a mount", [&] { ASSERT_EQ(mount("VOLN"), DRV_MOUNTED) << message(); }},
      {"a dismount and a mount",
       [&] {
         ASSERT_EQ(request(DRV_DISMOUNT_VOLUME), DRV_ALLOCATED) << message();
         ASSERT_EQ(mount("VOLN"), DRV_MOUNTED) << message();
       }},
      {"a deallocation, an allocation and a mount",
       [&] {
         ASSERT_EQ(request(DRV_DEALLOCATE), DRV_FREE) << message();
         ASSERT_EQ(request(DRV_ALLOCATE), DRV_ALLOCATED) << message();
         ASSERT_EQ(mount("VOLN"), DRV_MOUNTED) << message();
       }},
      {"a new drive task and a mount",
       [&] {
         make("n.tap");
         ASSERT_EQ(request(DRV_ALLOCATE), DRV_ALLOCATED) << message();
         ASSERT_EQ(mount("VOLN"), DRV_MOUNTED) << message();
       }},
      {"an identify", [&] { ASSERT_EQ(request(DRV_IDENTIFY_VOLUME), DRV_MOUNTED) << message(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.between);
    ASSERT_NO_FATAL_FAILURE(mount_new_volume("n.tap", "VOLN"));
    for (const char* file : {"FILE1", "FILE2", "FILE3"}) {
      ASSERT_EQ(open(file), DRV_FILE_OPEN) << message();
      ASSERT_EQ(write(file[4]), DRV_FILE_OPEN) << message();
      ASSERT_EQ(request(DRV_CLOSE_FILE), DRV_MOUNTED) << message();
      ASSERT_NO_FATAL_FAILURE(c.step());
    }
    EXPECT_EQ(image("n.tap"), volume_start("VOLN") + labelled_file("FILE1", "VOLN", "0001", "1") +
                                  labelled_file("FILE2", "VOLN", "0002", "2") +
                                  labelled_file("FILE3", "VOLN", "0003", "3") + DATA_END);
  }
}

// Unlabelled files appended behind a labelled one, with or without blocks,
// ended or left open by a drive task that was killed (its last items taken
// off the tape again), are followed by the next labelled file, numbered
// after the labelled one; every file is still found and read whole.
TEST_P(TapeDevices, ALabelledFileFollowsUnlabelledFilesOfAnyLength) {
  struct Case {
    const char* what;
    std::vector<std::string> unlabelled;  // their blocks, a fill byte each
    std::size_t cut;                      // items of the last one's close taken off
  };
  const Case cases[] = {
      {"one without blocks", {""}, 0},
      {"one of two blocks", {"uv"}, 0},
      {"two without blocks", {"", ""}, 0},
      {"three, the middle one without blocks", {"u", "", "vw"}, 0},
      {"one left open after two blocks", {"uv"}, 2},
      {"one left open between its closing tape marks", {"uv"}, 1},
      {"two, the last left open after its block", {"", "u"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(mount_new_volume("u.tap", "VOLU"));
    ASSERT_EQ(open("FILE1"), DRV_FILE_OPEN) << message();
    ASSERT_EQ(write('a'), DRV_FILE_OPEN) << message();
    ASSERT_EQ(request(DRV_CLOSE_FILE), DRV_MOUNTED) << message();
    std::vector<std::string> between;
    for (const std::string& blocks : c.unlabelled) {
      ASSERT_EQ(open("PLAIN", 8, 8), DRV_FILE_OPEN) << message();
      for (char b : blocks) {
        ASSERT_EQ(write(b), DRV_FILE_OPEN) << message();
        between.push_back(std::string("DATA 1024 ") + b);
      }
      ASSERT_EQ(request(DRV_CLOSE_FILE), DRV_MOUNTED) << message();
      between.push_back("TM");
    }
    if (c.cut) {
      ASSERT_NO_FATAL_FAILURE(take_off("u.tap", c.cut));
    }
    ASSERT_EQ(mount("VOLU"), DRV_MOUNTED) << message();
    ASSERT_EQ(open("FILE2"), DRV_FILE_OPEN) << message();
    ASSERT_EQ(write('b'), DRV_FILE_OPEN) << message();
    ASSERT_EQ(request(DRV_CLOSE_FILE), DRV_MOUNTED) << message();
    EXPECT_EQ(image("u.tap"), volume_start("VOLU") + labelled_file("FILE1", "VOLU", "0001", "a") +
                                  between + labelled_file("FILE2", "VOLU", "0002", "b") + DATA_END);
    for (const char* file : {"FILE2", "FILE1", "FILE2"}) {
      ASSERT_EQ(open(file, 1), DRV_FILE_OPEN) << file << ": " << message();
      EXPECT_EQ(next_block(), std::string(1, file[4] == '1' ? 'a' : 'b')) << file;
      EXPECT_EQ(request(DRV_CLOSE_FILE), DRV_MOUNTED);
    }
  }
}

// Tails that this system never writes: a labelled write finds no place on
// them that it could tell is behind the last file, and leaves them as they are.
TEST_P(TapeDevices, ALabelledWriteIsRefusedOnTailsThisSystemNeverWrites) {
  ansi_label labels;
  auto text = [](const label& l) { return std::string(l.data(), l.size()); };
  const std::string vol1 = text(labels.al_VOL1("VOLX")), hdr1 = text(labels.al_HDR1("OLD", "VOLX")),
                    hdr2 = text(labels.al_HDR2('F', 1024, 1024)),
                    eof1 = text(labels.al_EOF1("OLD", "VOLX", 1)),
                    eof2 = text(labels.al_EOF2('F', 1024, 1024)), data(1024, 'd');
  struct Case {
    const char* what;
    const char* volume;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"nothing recorded", "", {}},
      {"a header pair starting with HDR2", "VOLX", {vol1, "TM", hdr2, hdr1, "TM", data, "TM", "TM"}},
      {"data behind a trailer without a tape mark", "VOLX",
       {vol1, "TM", hdr1, hdr2, "TM", data, "TM", eof1, eof2, data, "TM", "TM"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(write_image("x.tap", c.records));
    std::string before = torva::testing::readFile(dir.file("x.tap"));
    make("x.tap");
    request(DRV_ALLOCATE);
    ASSERT_EQ(mount(c.volume), DRV_MOUNTED) << message();
    EXPECT_EQ(open("NEW"), DRV_MOUNTED);
    EXPECT_EQ(message(), "Where the tape's last file ends cannot be told: open refused, nothing written");
    EXPECT_TRUE(torva::testing::readFile(dir.file("x.tap")) == before) << "the image was changed";
  }
}

// A label or block the unit took is on the tape whatever the block size
// setting before it answered: it is written, counted in EOF1 and read back.
TEST_P(TapeDevices, AUnitThatKeepsItsBlockSizeWritesCountsAndReadsEveryBlock) {
  torva::testing::writeFile(dir.file("k.tap"), "");
  make("k.tap");
  ASSERT_EQ(request(DRV_ALLOCATE), DRV_ALLOCATED) << message();
  std::unique_ptr<torva::TapeUnit>& unit = unit_of::in(*device);
  unit = std::make_unique<KeepsItsBlockSize>(std::move(unit));
  ASSERT_EQ(initialise("VOLK", ""), DRV_ALLOCATED);
  EXPECT_EQ(static_cast<dvx_status>(record().result), DVX_SUCCESS) << message();
  ASSERT_EQ(mount("VOLK"), DRV_MOUNTED) << message();
  ASSERT_EQ(open("RUN"), DRV_FILE_OPEN) << message();
  for (char c : {'a', 'b'}) ASSERT_EQ(write(c), DRV_FILE_OPEN) << message();
  ASSERT_EQ(request(DRV_CLOSE_FILE), DRV_MOUNTED) << message();
  EXPECT_EQ(image("k.tap"), volume_start("VOLK") + labelled_file("RUN", "VOLK", "0001", "ab") + DATA_END);
  ASSERT_EQ(open("RUN", 1), DRV_FILE_OPEN) << message();
  EXPECT_EQ(next_block(), "a");
}

TEST_P(TapeDevices, MissingAndWriteProtectedCartridges) {
  make("absent.tap");
  EXPECT_EQ(request(DRV_ALLOCATE), DRV_ALLOCATED);  // the drive is there, empty
  EXPECT_EQ(static_cast<dvx_status>(record().result), DVX_SYSTEM_ERROR);
  EXPECT_EQ(message(), "No medium found");
  EXPECT_EQ(mount("ANY"), DRV_ALLOCATED);

  torva::testing::writeFile(dir.file("ro.tap"), "");
  make("ro.tap");
  request(DRV_ALLOCATE);
  initialise("VOLR", "");
  ::chmod(dir.file("ro.tap").c_str(), 0444);
  make("ro.tap");
  request(DRV_ALLOCATE);
  ASSERT_EQ(mount("VOLR"), DRV_MOUNTED);
  EXPECT_EQ(open("RUN"), DRV_MOUNTED);
  bool families = GetParam() != "scsitape";
  EXPECT_EQ(static_cast<dvx_status>(record().result), families ? DVX_WRITE_PROTECTED : DVX_SYSTEM_ERROR);
  if (!families) {
    EXPECT_EQ(message(), "Read-only file system");
  }
}

TEST_P(TapeDevices, IdentifyOfAnUnlabelledTapeIsNotAnsiAndRewinds) {
  struct Case {
    const char* what;
    std::vector<std::string> records;
    std::string first;  // what a read from the beginning finds
  };
  const Case cases[] = {
      {"data longer than a label", {std::string(1024, 'u'), std::string(1024, 'v'), "TM"}, "u"},
      {"data shorter than a label", {"short", "second", "TM"}, "s"},
      {"a tape mark", {"TM", "late", "TM"}, "No data available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(write_image("plain.tap", c.records));
    make("plain.tap");
    ASSERT_EQ(request(DRV_ALLOCATE), DRV_ALLOCATED) << message();
    put_text(record().volume_name, "OLD");
    EXPECT_EQ(request(DRV_IDENTIFY_VOLUME), DRV_ALLOCATED);
    EXPECT_EQ(static_cast<dvx_status>(record().result), DVX_NOT_ANSI) << message();
    EXPECT_EQ(field_text(record().volume_name), "");
    EXPECT_EQ(next_block(), c.first);
  }
}

// Files of this system's own layout, read back by name from wherever the
// tape stands.
TEST_P(TapeDevices, OpeningALabelledFileToReadStandsAtItsFirstBlock) {
  torva::testing::writeFile(dir.file("r.tap"), "");
  make("r.tap");
  request(DRV_ALLOCATE);
  ASSERT_EQ(initialise("VOLR", ""), DRV_ALLOCATED);
  ASSERT_EQ(mount("VOLR"), DRV_MOUNTED) << message();
  const std::pair<const char*, std::string> files[] = {{"FILE1", "abc"}, {"EMPTY", ""}, {"FILE2", "de"}};
  for (const auto& [name, blocks] : files) {
    ASSERT_EQ(open(name), DRV_FILE_OPEN) << message();
    for (char c : blocks) ASSERT_EQ(write(c), DRV_FILE_OPEN);
    ASSERT_EQ(request(DRV_CLOSE_FILE), DRV_MOUNTED) << message();
  }
  ASSERT_EQ(mount("VOLR"), DRV_MOUNTED);
  const std::pair<const char*, std::string> reads[] = {
      {"FILE1", "a"}, {"FILE2", "d"}, {"FILE1", "a"}, {"EMPTY", "No data available"}, {"FILE2", "d"}};
  for (const auto& [name, first] : reads) {
    SCOPED_TRACE(name);
    ASSERT_EQ(open(name, 1), DRV_FILE_OPEN) << message();
    EXPECT_EQ(next_block(), first);
    EXPECT_EQ(request(DRV_CLOSE_FILE), DRV_MOUNTED);
  }
  EXPECT_EQ(open("MISSING", 1), DRV_MOUNTED);
  EXPECT_EQ(message(), "No such file or directory");

  ASSERT_NO_FATAL_FAILURE(write_image("plain.tap", {std::string(1024, 'p'), "TM", "TM"}));
  make("plain.tap");
  request(DRV_ALLOCATE);
  EXPECT_EQ(open("FILE1", 1), DRV_MOUNTED);
  EXPECT_EQ(static_cast<dvx_status>(record().result), DVX_NOT_ANSI);
}

INSTANTIATE_TEST_SUITE_P(Types, TapeDevices, ::testing::Values("scsitape", "dlt", "exabyte"));

// The two families' own trace lines: what the log shows of a drive at work.
TEST(UnitFamilyTraces, EachFamilyNamesItselfAndTheExabyteItsBuffers) {
  struct Case {
    const char* type;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"dlt",
       {"Entering DLT_c:: dvx_init - tapename=VOLT, label=2, density=0, currentname=.",
        "Entering DLT_c:: obtain_tape_info", "Exiting DLT_c:: obtain_tape_info",
        "Entering DLT_c:: dvx_update_statistics", "Exiting DLT_c:: dvx_update_statistics",
        "Exiting DLT_c:: dvx_init with return code = f090001",
        "DLT_c:: dvx_init  Expected OTHER but found 'VOLT'", "Exiting DLT_c:: dvx_init at step 2"}},
      {"exabyte",
       {"Entering EXABYTE_C:: dvx_init - tapename=VOLT, label=2, density=0, currentname=.",
        "Entering EXABYTE_c:: obtain_tape_info (0 0)", "Exiting EXABYTE_c:: obtain_tape_info",
        "Exiting EXABYTE_c:: dvx_update_statistics",
        "Exiting EXABYTE_c:: dvx_init with return code = f090001",
        "Exiting EXABYTE_C:: dvx_init at step 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    torva::testing::TempDir dir;
    torva::testing::writeFile(dir.file("t.tap"), "");
    auto shm = std::make_unique<tape_shm>();
    drive_record& r = shm->drives[0];
    auto device = make_device(c.type, dir.file("t.tap"), "", shm->master, r);
    set_masks(DEFAULT_LOGGING_MASK, 1 | 1 << LOG_INFO);
    ::testing::internal::CaptureStdout();
    device->dvx_load();
    device->dvx_init("VOLT", 2, 0, "");
    device->dvx_update_statistics();
    device->dvx_init("VOLU", 2, 0, "OTHER");
    std::string log = ::testing::internal::GetCapturedStdout();
    set_masks(DEFAULT_LOGGING_MASK, DEFAULT_REPORTING_MASK);
    for (const std::string& line : c.lines) {
      EXPECT_NE(log.find(": " + line + "\n"), std::string::npos) << line;
    }
    if (std::string(c.type) == "exabyte") {
      EXPECT_NE(log.find(": Entering EXABYTE_c:: dvx_update_statistics ("), std::string::npos);
    }
  }
}

TEST(TapeAccess, AClosedUnitFailsWithAStatus) {
  win32_tape t;
  char b[4];
  sense_buffer s;
  for (dvx_status st : {t.sc_Write("x", 1), t.sc_Read(b, 4), t.sc_TestUnitReady(1), t.sc_Unload(),
                        t.sc_command(TAPE_REWIND, 0)}) {
    EXPECT_EQ(st, DVX_SYSTEM_ERROR);
    EXPECT_EQ(status_text(st), "Bad file descriptor");
  }
  EXPECT_EQ(t.sc_close(), DVX_SUCCESS);
  EXPECT_EQ(t.sc_ModeSense(s, 12), DVX_SUCCESS);
  EXPECT_EQ(s[2], 0);
}

TEST(TapeAccess, OpenTwiceBadCommandsAndTheReadyTest) {
  torva::testing::TempDir dir;
  win32_tape t;
  EXPECT_EQ(t.sc_open(dir.file("later.tap").c_str()), DVX_SUCCESS);  // no cartridge yet
  EXPECT_EQ(t.sc_TestUnitReady(1), DVX_SYSTEM_ERROR);
  EXPECT_EQ(status_text(DVX_SYSTEM_ERROR), "No medium found");
  torva::testing::writeFile(dir.file("later.tap"), "");
  EXPECT_EQ(t.sc_open("ignored"), DVX_SUCCESS);  // already open
  EXPECT_EQ(t.sc_TestUnitReady(0), DVX_SUCCESS);
  for (std::int16_t bad : {6, 7, 9, 11, -1}) EXPECT_EQ(t.sc_command(bad, 1), DVX_BAD_COMMAND) << bad;
  EXPECT_EQ(t.sc_Write("abc", 3), DVX_SUCCESS);
  EXPECT_EQ(t.sc_command(TAPE_WRITE_MARKS, 1), DVX_SUCCESS);
  EXPECT_EQ(t.sc_command(TAPE_BACK_MARKS, 1), DVX_SUCCESS);
  EXPECT_EQ(t.sc_command(TAPE_BACK_BLOCKS, 1), DVX_SUCCESS);
  char b[3];
  EXPECT_EQ(t.sc_Read(b, 3), DVX_SUCCESS);
  EXPECT_EQ(t.sc_Read(b, 3), DVX_SYSTEM_ERROR);  // the tape mark
  EXPECT_EQ(t.sc_Read(b, 3), DVX_SYSTEM_ERROR);  // nothing recorded beyond
}

TEST(TapeStatistics, RatesAbove429MegabytesAndCountersThatWrap) {
  auto shm = std::make_unique<tape_shm>();
  drive_record& r = shm->drives[0];
  auto device = make_device("scsitape", "none.tap", "", shm->master, r);
  r.block_length = 16384;
  r.update_seconds = static_cast<std::int32_t>(std::time(nullptr)) - 2;
  r.statistics[1] = 2000000000u;  // bytes
  r.statistics[3] = 0;            // bytes at the last update
  device->dvx_update_statistics();
  EXPECT_GE(r.statistics[4], 600000000u);  // about 1e9 bytes a second
  EXPECT_LE(r.statistics[4], 1000000000u);
  // Across the 2^32 wrap of the byte counter.
  r.update_seconds -= 1;
  r.statistics[3] = 0xFFFFFFFFu - 999;
  r.statistics[1] = 1000;
  device->dvx_update_statistics();
  EXPECT_GE(r.statistics[4], 1000u);
  EXPECT_LE(r.statistics[4], 2000u);
}

}  // namespace
}  // namespace tape
