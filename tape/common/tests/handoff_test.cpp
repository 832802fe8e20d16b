// A data link and the tape server hand blocks over through one stream record,
// its ready flag and the master event, in two processes: nothing corrupted,
// nothing lost, no wake-up missed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "tape/flags.h"
#include "tape/shm_layout.h"
#include "tape/tape_shm.h"
#include "torva/shared_memory.h"
#include "torva/testing.h"

namespace tape {
namespace {

using namespace std::chrono_literals;

constexpr int BLOCKS = 100000;
constexpr std::size_t WORDS = TS_DATA_AREA / 4;

std::uint32_t pattern(int block, std::size_t word) {
  return static_cast<std::uint32_t>(block) * 2654435761u + static_cast<std::uint32_t>(word);
}

// The data link's side: wait for the slot, write the payload, then the flag.
[[noreturn]] void sender(tape_shm& shm, int r, torva::Event& master) {
  stream_record& stream = shm.streams[r];
  std::uint32_t words[WORDS];
  for (int b = 0; b < BLOCKS; ++b) {
    if (!wait_flag_while(ready_flag(shm, r), 1, 10s)) ::_exit(2);
    for (std::size_t w = 0; w < WORDS; ++w) words[w] = pattern(b, w);
    std::memcpy(stream.data, words, sizeof words);
    stream.length = static_cast<std::int32_t>(sizeof words);
    stream.client_word = b;
    store_flag(ready_flag(shm, r), 1);
    master.set();
  }
  ::_exit(0);
}

TEST(StreamHandOff, HundredThousandFullBlocksBetweenTwoProcesses) {
  torva::testing::ScopedNamespace ns;
  bool existed = false;
  std::error_code ec;
  torva::SharedMemory memory = torva::SharedMemory::create(shm_name(1), TS_SHM_SIZE, existed, ec);
  ASSERT_TRUE(memory) << ec.message();
  auto* shm = static_cast<tape_shm*>(memory.map(ec));
  ASSERT_NE(shm, nullptr);
  torva::Event master = torva::Event::create(master_event_name(1), false, false, existed, ec);
  constexpr int r = 3;
  stream_record& stream = shm->streams[r];

  pid_t child = ::fork();
  if (child == 0) sender(*shm, r, master);

  int received = 0;
  std::uint64_t bad_words = 0;
  while (received < BLOCKS) {
    // Every block is announced by a set of the event; a lost one shows as a time-out.
    if (master.wait(10s) != torva::WaitResult::signaled) break;
    if (load_flag(stream.ready) != 1) continue;  // a set that collapsed with an earlier one
    const auto* words = reinterpret_cast<const std::uint32_t*>(stream.data);
    if (stream.client_word != received || stream.length != static_cast<std::int32_t>(TS_DATA_AREA))
      ++bad_words;
    for (std::size_t w = 0; w < WORDS; ++w) bad_words += words[w] != pattern(received, w);
    ++received;
    store_flag(ready_flag(*shm, r), 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(received, BLOCKS);
  EXPECT_EQ(bad_words, 0u);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  torva::unmapView(shm, ec);
}

}  // namespace
}  // namespace tape
