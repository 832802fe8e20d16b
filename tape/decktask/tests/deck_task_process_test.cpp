// The drive task as a process: requests through its drive record and its
// wake-up event, as the tape server sends them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "system_error.h"
#include "tape/dvx_status.h"
#include "tape/flags.h"
#include "tape/tape_shm.h"
#include "tape/text_fields.h"
#include "torva/testing.h"

namespace tape {
namespace {

using namespace std::chrono_literals;

class DeckTaskProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    shm = shm_attach(key);
    sig_init(key, true);
    device_entry& e = shm->devices[0];
    put_text(e.device_type, "file");
    put_text(e.device_name, "disk0");
    put_text(e.file_path_base, recordings.path());
    shm->master.tape_block_size = BLOCK;
    shm->master.disc_file_size = 0x7FFFFFFF;
    bool existed = false;
    std::error_code ec;
    wake = torva::Event::create(drive_event_name(0, key), false, false, existed, ec);
    ASSERT_TRUE(wake) << ec.message();
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      torva::testing::waitForChild(pid);
    }
    ns.clearObjectsThisProgramKeeps();  // the tape server's memory and events, kept here as it keeps them
  }
  // Starts the task with its files limited to limit bytes.
  void start(rlim_t limit) {
    std::string program = torva::testing::binPath("DeckTask");
    std::string key_text = std::to_string(key);
    pid = ::fork();
    if (pid == 0) {
      rlimit r{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &r);
      ::signal(SIGXFSZ, SIG_DFL);  // as a shell leaves it, whatever this test did
      if (FILE* quiet = std::freopen("/dev/null", "w", stdout); !quiet) ::_exit(126);
      ::execl(program.c_str(), "DeckTask", "0", key_text.c_str(), nullptr);
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
  }
  bool alive() { return ::waitpid(pid, nullptr, WNOHANG) == 0; }
  // Sends a request and answers the state the task left behind it.
  std::int32_t request(std::int32_t word) {
    store_flag(state_flag(*shm, 0), word);
    wake.set();
    wait_flag_while(state_flag(*shm, 0), word, 10s);
    return load_flag(record().state);
  }
  drive_record& record() { return shm->drives[0]; }
  dvx_status result() { return static_cast<dvx_status>(record().result); }
  std::string message() { return field_text(record().message); }

  static constexpr std::int32_t BLOCK = 16384;
  torva::testing::ScopedNamespace ns;
  torva::testing::TempDir recordings;
  int key = 4711;
  tape_shm* shm = nullptr;
  torva::Event wake;
  pid_t pid = -1;
};

TEST_F(DeckTaskProcess, AFileSizeLimitIsAReportedWriteErrorNotTheTasksEnd) {
  ASSERT_NO_FATAL_FAILURE(start(BLOCK * 5 / 2));
  ASSERT_EQ(request(DRV_ALLOCATE), DRV_ALLOCATED) << message();
  put_text(record().volume_name, "V");
  ASSERT_EQ(request(DRV_MOUNT_VOLUME), DRV_MOUNTED) << message();
  put_text(record().file_name, "RUN");
  record().mode = 2;
  record().label_type = 8;
  ASSERT_EQ(request(DRV_OPEN_FILE), DRV_FILE_OPEN) << message();
  for (int i = 0; i < 2; ++i) {
    std::memset(record().data, 'a' + i, BLOCK);
    record().write_length = BLOCK;
    ASSERT_EQ(request(DRV_WRITE_BLOCK), DRV_FILE_OPEN) << message();
  }
  record().write_length = BLOCK;
  EXPECT_EQ(request(DRV_WRITE_BLOCK), DRV_STOPPED);
  EXPECT_EQ(result(), DVX_SYSTEM_ERROR);
  EXPECT_EQ(message(), "File too large");
  EXPECT_TRUE(alive());
  EXPECT_EQ(std::filesystem::file_size(recordings.file("V/RUN")), 2u * BLOCK);
  EXPECT_EQ(request(DRV_CLOSE_FILE), DRV_STOPPED);
  EXPECT_EQ(message(), "File too large");
  EXPECT_TRUE(alive());
}

}  // namespace
}  // namespace tape
