// do_work: for every request word, the device calls, the next state, the
// result and its text, with the device succeeding and failing.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>

#include "drive_task.h"
#include "system_error.h"
#include "tape/text_fields.h"

namespace tape {
namespace {

// A device whose every operation answers the status set for it.
class ScriptedDevice : public dvx_device {
 public:
  // An operation with no entry here succeeds, so a test names just the operations whose answer
  // matters to it.
  std::map<std::string, dvx_status> answers;
  // Runs inside the operation of that name, before it answers.
  std::map<std::string, std::function<void()>> meanwhile;
  // Operation names in the order do_work called them, which lets a test check sequence as well as
  // presence.
  std::vector<std::string> calls;
  // Holds the text argument of the latest mount, write, openfile or init; other operations leave
  // it alone.
  std::string last_text;
  std::int32_t last_record = -1, last_block = -1;

  // The call is logged first, then the hook runs, then the answer is looked up. A hook can
  // therefore change the drive record while do_work is still inside the device operation.
  dvx_status answer(const std::string& op) {
    calls.push_back(op);
    if (auto during = meanwhile.find(op); during != meanwhile.end()) during->second();
    auto it = answers.find(op);
    return it == answers.end() ? DVX_SUCCESS : it->second;
  }
  dvx_status dvx_load() override { return answer("load"); }
  dvx_status dvx_allocate() override { return answer("allocate"); }
  dvx_status dvx_deallocate() override { return answer("deallocate"); }
  dvx_status dvx_mount(const char* v) override {
    last_text = v;
    return answer("mount");
  }
  dvx_status dvx_identify() override { return answer("identify"); }
  dvx_status dvx_unload() override { return answer("unload"); }
  dvx_status dvx_write(const void* b, std::int32_t n) override {
    // Takes exactly n bytes, so the size of last_text shows the length do_work passed on.
    last_text.assign(static_cast<const char*>(b), n);
    return answer("write");
  }
  dvx_status dvx_read(void*, std::int32_t) override { return answer("read"); }
  dvx_status dvx_rewind() override { return answer("rewind"); }
  dvx_status dvx_openfile(std::int16_t, std::int16_t, std::int32_t r, std::int32_t b,
                          const char* f) override {
    last_text = f;
    last_record = r;
    last_block = b;
    return answer("openfile");
  }
  dvx_status dvx_closefile() override { return answer("closefile"); }
  dvx_status dvx_close() override { return answer("close"); }
  dvx_status dvx_init(const char* v, std::int16_t, std::int16_t, const char* current) override {
    // Joins both names with a bar so that one comparison shows which argument each came from.
    last_text = std::string(v) + "|" + current;
    return answer("init");
  }
  dvx_status dvx_skipfile(std::int16_t, std::int16_t) override { return answer("skipfile"); }
  dvx_status dvx_writeFM(std::int32_t) override { return answer("writeFM"); }
  dvx_status dvx_skipblock(std::int16_t, std::int16_t) override { return answer("skipblock"); }
  // Has no status to give, so it logs its call without going through answer().
  void dvx_update_statistics() override { calls.push_back("statistics"); }
};

class DoWork : public ::testing::Test {
 protected:
  void SetUp() override {
    shm = std::make_unique<tape_shm>();
    shm->master.tape_block_size = 16384;
  }
  // The state word carries the request in and the resting state out. do_work runs in the calling
  // thread, so the record is final on return; other fields keep what the test or an earlier run
  // put there.
  drive_record& run(std::int32_t request) {
    drive_record& r = shm->drives[0];
    r.state = request;
    do_work(*shm, 0, device);
    return r;
  }
  std::unique_ptr<tape_shm> shm;
  ScriptedDevice device;
};

TEST_F(DoWork, EveryRequestWordWithTheDeviceSucceedingAndFailing) {
  struct Case {
    std::int32_t request;
    std::string op;  // the operation whose answer decides
    std::int32_t on_success, on_failure;
  };
  // A failure does not always undo the request: a failed open falls back to mounted, but a failed
  // write or close stops the drive, and a deallocate ends free either way.
  const Case cases[] = {
      {DRV_MOUNT_VOLUME, "mount", DRV_MOUNTED, DRV_ALLOCATED},
      {DRV_OPEN_FILE, "openfile", DRV_FILE_OPEN, DRV_MOUNTED},
      {DRV_CLOSE_FILE, "closefile", DRV_MOUNTED, DRV_STOPPED},
      {DRV_INITIALISE, "init", DRV_ALLOCATED, DRV_ALLOCATED},
      {DRV_IDENTIFY_VOLUME, "identify", DRV_MOUNTED, DRV_ALLOCATED},
      {DRV_WRITE_BLOCK, "write", DRV_FILE_OPEN, DRV_STOPPED},
      {DRV_DEALLOCATE, "deallocate", DRV_FREE, DRV_FREE},
      {DRV_ALLOCATE, "allocate", DRV_ALLOCATED, DRV_FREE},
      {DRV_DISMOUNT_VOLUME, "unload", DRV_ALLOCATED, DRV_ALLOCATED},
  };
  for (const Case& c : cases) {
    for (dvx_status answer : {DVX_SUCCESS, DVX_WRONG_VOLUME}) {
      SCOPED_TRACE("request " + std::to_string(c.request) + " answer " + std::to_string(answer));
      // Replacing the whole map drops the previous case's entry. For the allocate case, load has
      // no entry and so succeeds, which leaves allocate alone to decide.
      device.answers = {{c.op, answer}};
      device.calls.clear();
      drive_record& r = run(c.request);
      EXPECT_EQ(r.state, dvx_ok(answer) ? c.on_success : c.on_failure);
      EXPECT_EQ(static_cast<dvx_status>(r.result), answer);
      std::string text = dvx_ok(answer) ? "Operation Successfully Completed"
                                        : "Driver returned error f090022 (252248098)";
      EXPECT_EQ(field_text(r.message), text);
      // The length counts four more than the text: "Operation Successfully Completed" has 32
      // characters and gives 36.
      EXPECT_EQ(r.message_length, static_cast<std::int32_t>(text.size()) + 4);
      // Looks for the operation among the calls instead of comparing the list, since a request may
      // make more than one: a successful allocate is followed by a load.
      EXPECT_NE(std::find(device.calls.begin(), device.calls.end(), c.op), device.calls.end());
    }
  }
}

// A failed load does not cost the drive its allocation: the state is allocated while the result
// and message report the load's failure.
TEST_F(DoWork, AllocateLoadsAndKeepsTheLoadStatus) {
  device.answers = {{"load", DVX_SYSTEM_ERROR}};
  // Sets the error number from which the text for DVX_SYSTEM_ERROR is made; the scripted device
  // sets none itself.
  keep_system_error(ENOSPC);
  drive_record& r = run(DRV_ALLOCATE);
  EXPECT_EQ(r.state, DRV_ALLOCATED);
  EXPECT_EQ(static_cast<dvx_status>(r.result), DVX_SYSTEM_ERROR);
  EXPECT_EQ(field_text(r.message), "No space left on device");
  EXPECT_EQ(device.calls, (std::vector<std::string>{"allocate", "load"}));

  device.calls.clear();
  // When the allocation itself fails, load must not be called and the drive goes back to free.
  device.answers = {{"allocate", DVX_UNSUPPORTED}};
  EXPECT_EQ(run(DRV_ALLOCATE).state, DRV_FREE);
  EXPECT_EQ(device.calls, std::vector<std::string>{"allocate"});
}

TEST_F(DoWork, OpenFileDefaultsItsLengthsInTheRecord) {
  struct Case {
    std::int32_t record, block, want_record, want_block;
  };
  // A zero record length becomes the master's block size, 16384. A block shorter than its record
  // is raised to it (16384 to 32768), and a longer one is kept (4096 for records of 1024).
  const Case cases[] = {{0, 0, 16384, 16384}, {32768, 16384, 32768, 32768}, {1024, 4096, 1024, 4096}};
  for (const Case& c : cases) {
    drive_record& r = shm->drives[0];
    r.record_length = c.record;
    r.block_length = c.block;
    put_text(r.file_name, "RUN7");
    run(DRV_OPEN_FILE);
    // The lengths are checked both in the record and at the device, because the defaults must be
    // written back as well as passed on.
    EXPECT_EQ(r.record_length, c.want_record);
    EXPECT_EQ(r.block_length, c.want_block);
    EXPECT_EQ(device.last_record, c.want_record);
    EXPECT_EQ(device.last_block, c.want_block);
    EXPECT_EQ(device.last_text, "RUN7");
  }
}

TEST_F(DoWork, InitialiseTakesTheCurrentVolumeFromTheMessageAndEmptiesTheVolumeName) {
  drive_record& r = shm->drives[0];
  put_text(r.volume_name, "NEWVOL");
  r.volume_name_length = 6;
  // For this request the message field is input: it names the current volume. do_work also writes
  // its result text there, so it has to hand the name to the device first.
  put_text(r.message, "OLDVOL");
  run(DRV_INITIALISE);
  EXPECT_EQ(device.last_text, "NEWVOL|OLDVOL");
  EXPECT_EQ(field_text(r.volume_name), "");
  EXPECT_EQ(r.volume_name_length, 0);
}

TEST_F(DoWork, WriteAndExecuteCommand) {
  drive_record& r = shm->drives[0];
  std::memcpy(r.data, "abcdef", 6);
  r.write_length = 4;
  run(DRV_WRITE_BLOCK);
  EXPECT_EQ(device.last_text, "abcd");
  r.write_length = 1 << 30;  // never past the data area
  run(DRV_WRITE_BLOCK);
  // A length of 1 << 30 is cut to TS_DATA_AREA, the most the device is ever asked to take from the
  // record.
  EXPECT_EQ(device.last_text.size(), TS_DATA_AREA);

  device.calls.clear();
  EXPECT_EQ(run(DRV_EXECUTE_COMMAND).state, DRV_STOPPED);
  // The device sees a statistics update and no operation, yet the drive ends stopped with result
  // 0.
  EXPECT_EQ(device.calls, std::vector<std::string>{"statistics"});
  EXPECT_EQ(r.result, 0);
}

TEST_F(DoWork, ARestingStateFoundOnWakingIsLeftAsItIs) {
  for (std::int32_t state : {DRV_MOUNTED, DRV_FILE_OPEN, DRV_FREE}) {
    device.calls.clear();
    drive_record& r = shm->drives[0];
    // A leftover value, so that the 0 expected below proves do_work stored a result even though it
    // had no request to carry out.
    r.result = 99;
    run(state);
    EXPECT_EQ(r.state, state);
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(device.calls.empty());
    // This is the text for status 0, distinct from the one a completed device operation leaves.
    EXPECT_EQ(field_text(r.message), "Success");
  }
}

// The tape server gives a request up when its task is slow to answer it (an
// allocation after 30 s, a deallocate after a second) and may have asked for
// the next one since. The task's late answer leaves the drive as the server
// left it: an allocation given up stays free (the client was told the drive
// is unavailable), and a drive allocated anew keeps that request.
TEST_F(DoWork, ALateAnswerLeavesTheStateTheServerWroteMeanwhile) {
  struct Case {
    const char* what;
    std::int32_t request;
    std::string op;
    std::int32_t written_meanwhile;
  };
  const Case cases[] = {
      {"an allocation given up", DRV_ALLOCATE, "load", DRV_FREE},
      {"a deallocate given up, then the drive allocated again", DRV_DEALLOCATE, "deallocate", DRV_ALLOCATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Writes the state from inside the device operation, after do_work has taken the request and
    // before it stores the next state. The allocation case hooks load, its last device call.
    device.meanwhile = {{c.op, [&] { shm->drives[0].state = c.written_meanwhile; }}};
    // An unconditional store would leave allocated in the first case and free in the second,
    // overwriting the server's word.
    EXPECT_EQ(run(c.request).state, c.written_meanwhile);
  }
}

TEST(StatusText, SuccessSystemErrorsAndDeviceCodes) {
  // The kept error shows in the text for DVX_SYSTEM_ERROR alone; the other statuses below ignore
  // it.
  keep_system_error(EACCES);
  EXPECT_EQ(status_text(DVX_NO_ACTION), "Operation Successfully Completed");
  EXPECT_EQ(status_text(DVX_SYSTEM_ERROR), "Permission denied");
  // The code appears in hexadecimal and then in decimal: f050002 is 251985922.
  EXPECT_EQ(status_text(DVX_UNSUPPORTED), "Driver returned error f050002 (251985922)");
  EXPECT_EQ(status_text(0), "Success");
}

TEST(DeviceTypes, UnknownTypesAnswerNotSupportedAndRestInTheFailureState) {
  auto shm = std::make_unique<tape_shm>();
  // An unknown type still yields a device, so requests to it are answered through do_work like
  // others.
  auto device = make_device("floppy", "f0", "", shm->master, shm->drives[0]);
  drive_record& r = shm->drives[0];
  // Each resting state equals the failure state of the same request in the table for DoWork.
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {DRV_ALLOCATE, DRV_FREE}, {DRV_MOUNT_VOLUME, DRV_ALLOCATED}, {DRV_OPEN_FILE, DRV_MOUNTED},
      {DRV_WRITE_BLOCK, DRV_STOPPED}, {DRV_CLOSE_FILE, DRV_STOPPED}, {DRV_DEALLOCATE, DRV_FREE}};
  for (auto [request, rest] : cases) {
    r.state = request;
    do_work(*shm, 0, *device);
    EXPECT_EQ(r.state, rest) << request;
    EXPECT_EQ(static_cast<dvx_status>(r.result), DVX_UNSUPPORTED);
  }
}

}  // namespace
}  // namespace tape
