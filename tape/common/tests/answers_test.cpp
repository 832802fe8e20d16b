// The answers a data link reads for its blocks, also once it reads one late,
// after later blocks' answers have taken its place in the stream's window.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tape/stream_slot.h"

namespace tape {
namespace {

struct Posted {
  std::uint32_t sequence;
  bool taken;
};

TEST(Answers, ALateReaderStillLearnsWhatItsBlockCameTo) {
  constexpr std::uint32_t BLOCK = 1000;
  auto later = [](std::uint32_t from, std::uint32_t n, bool taken) {
    std::vector<Posted> p;
    for (std::uint32_t s = from; s < from + n; ++s) p.push_back({s, taken});
    return p;
  };
  struct Case {
    const char* what;
    std::vector<Posted> posted;  // after none, in this order
    block_answer expected;
  };
  auto with = [](std::vector<Posted> first, const std::vector<Posted>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
  };
  const Case cases[] = {
      {"not yet answered", later(BLOCK - ANSWER_WINDOW, ANSWER_WINDOW, true), block_answer::pending},
      {"taken", {{BLOCK, true}}, block_answer::taken},
      {"refused", {{BLOCK, false}}, block_answer::refused},
      {"taken, read after a window of later blocks",
       with({{BLOCK, true}}, later(BLOCK + 1, 2 * ANSWER_WINDOW, true)), block_answer::taken},
      {"taken, with refusals before and after it",
       with(with(with(later(BLOCK - 200, 2, false), {{BLOCK, true}}), later(BLOCK + 1, 32, false)),
            later(BLOCK + 33, 32, true)),
       block_answer::taken},
      {"refused, read after a window of later blocks",
       with({{BLOCK, false}}, later(BLOCK + 1, ANSWER_WINDOW, true)), block_answer::refused},
      {"refused, answered out of order with its neighbours",
       with(with(later(BLOCK + 1, 3, true), {{BLOCK, false}}), later(BLOCK + 4, ANSWER_WINDOW, true)),
       block_answer::refused},
      // So many refusals since that the kept ones no longer reach back to it.
      {"taken, then more refusals than are kept",
       with({{BLOCK, true}}, later(BLOCK + 1, REFUSALS_KEPT + 1, false)), block_answer::refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto shm = std::make_unique<tape_shm>();
    for (const Posted& p : c.posted) post_answer(*shm, 2, p.sequence, p.taken);
    EXPECT_EQ(read_answer(*shm, 2, BLOCK), c.expected);
  }
}

}  // namespace
}  // namespace tape
