// A stand-in for the drive and data link tasks in tests of the tape server
// alone. Started as a drive task ("<index> <key> (null)") it answers every
// request through its drive record as a working drive would and appends each
// written block to "drive<index>.blocks"; started as a link task it only
// waits. Either way it records its arguments in "args.<pid>". Both files go to
// TORVA_STANDIN_DIR; TORVA_STANDIN_DELAY_MS delays every answer.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tape/flags.h"
#include "tape/tape_log.h"
#include "tape/tape_shm.h"

using namespace tape;

namespace {

std::string directory() {
  const char* d = std::getenv("TORVA_STANDIN_DIR");
  return d ? d : ".";
}

std::int32_t answer(std::int32_t request) {
  switch (request) {
    case DRV_ALLOCATE: return DRV_ALLOCATED;
    case DRV_MOUNT_VOLUME: return DRV_MOUNTED;
    case DRV_OPEN_FILE: return DRV_FILE_OPEN;
    case DRV_CLOSE_FILE: return DRV_MOUNTED;
    case DRV_INITIALISE: return DRV_ALLOCATED;
    case DRV_IDENTIFY_VOLUME: return DRV_MOUNTED;
    case DRV_WRITE_BLOCK: return DRV_FILE_OPEN;
    case DRV_DEALLOCATE: return DRV_FREE;
    case DRV_DISMOUNT_VOLUME: return DRV_ALLOCATED;
    default: return request;
  }
}

[[noreturn]] void run_drive(int index, int key) {
  tape_shm* shm = shm_attach(key);
  drive_record& drive = shm->drives[index];
  std::error_code ec;
  torva::Event wake = torva::Event::open(drive_event_name(index, key), ec);
  if (!wake) fatal(1, "stand-in: no wake-up event");
  const char* delay = std::getenv("TORVA_STANDIN_DELAY_MS");
  auto pause = std::chrono::milliseconds(delay ? std::atoi(delay) : 0);
  std::ofstream blocks(directory() + "/drive" + std::to_string(index) + ".blocks",
                       std::ios::binary | std::ios::app);
  for (;;) {
    wake.wait();
    std::int32_t request = load_flag(drive.state);
    if (request != DRV_WRITE_BLOCK) std::this_thread::sleep_for(pause);
    if (request == DRV_WRITE_BLOCK) {
      blocks.write(reinterpret_cast<const char*>(drive.data), drive.write_length);
      blocks.flush();
    }
    drive.result = 0x0F090001;
    store_flag(state_flag(*shm, index), answer(request));
  }
}

}  // namespace

int main(int argc, char** argv) {
  tie_to_parent();
  {
    std::ofstream args(directory() + "/args." + std::to_string(::getpid()));
    for (int i = 1; i < argc; ++i) args << argv[i] << (i + 1 < argc ? " " : "\n");
  }
  logger_init(TapeProgram::driver);
  if (argc == 4) run_drive(std::atoi(argv[1]), std::atoi(argv[2]));
  for (;;) ::pause();
}
