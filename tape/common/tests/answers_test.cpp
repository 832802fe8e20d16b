// The answer cells: each block's answer is its own, however late it is read,
// however many other blocks are answered meanwhile, and a stray answer (a
// second one, or one meant for an earlier use of the cell) never lands on
// another block.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tape/answer_cells.h"

namespace tape {
namespace {

constexpr pid_t LINK = 4242, OTHER_LINK = 4343;

class Answers : public ::testing::Test {
 protected:
  answer_ref take(pid_t owner = LINK) {
    answer_ref ref = take_answer_cell(*shm, owner, hint);
    EXPECT_NE(ref, NO_ANSWER);
    return ref;
  }
  std::unique_ptr<tape_shm> shm = std::make_unique<tape_shm>();
  std::uint32_t hint = 0;
};

TEST_F(Answers, ABlocksAnswerIsItsOwnHoweverLateItIsRead) {
  const answer_ref block = take();
  EXPECT_EQ(read_answer(*shm, block), block_answer::pending);
  // Thousands of other blocks, of this link and another, answered and read
  // before this one's answer comes and after.
  auto others = [&](bool taken) {
    for (int i = 0; i < 3000; ++i) {
      answer_ref other = take(i % 2 ? LINK : OTHER_LINK);
      post_answer(*shm, other, taken);
      release_answer(*shm, other);
    }
  };
  others(true);
  EXPECT_EQ(read_answer(*shm, block), block_answer::pending);
  post_answer(*shm, block, false);
  others(true);
  EXPECT_EQ(read_answer(*shm, block), block_answer::refused);
  release_answer(*shm, block);

  const answer_ref written = take();
  post_answer(*shm, written, true);
  others(false);
  EXPECT_EQ(read_answer(*shm, written), block_answer::taken);
}

TEST_F(Answers, StrayAnswersChangeNothing) {
  const answer_ref block = take();
  post_answer(*shm, block, true);
  post_answer(*shm, block, false);  // a second answer to the same block
  EXPECT_EQ(read_answer(*shm, block), block_answer::taken);
  release_answer(*shm, block);

  // The same cell taken again for a later block: the earlier block's answer
  // coming late does not answer it.
  hint = static_cast<std::uint32_t>(block & 511);
  const answer_ref later = take();
  ASSERT_EQ(later & 511, block & 511);
  ASSERT_NE(later, block);
  post_answer(*shm, block, true);
  EXPECT_EQ(read_answer(*shm, later), block_answer::pending);
}

TEST_F(Answers, CellsComeBackWhicheverSideIsLast) {
  std::vector<answer_ref> all;
  for (int i = 0; i < ANSWER_CELLS; ++i) all.push_back(take());
  EXPECT_EQ(take_answer_cell(*shm, LINK, hint), NO_ANSWER) << "every cell is in use";

  struct Case {
    const char* what;
    void (*end)(tape_shm&, answer_ref);
  };
  const Case cases[] = {
      {"abandoned, then answered",
       [](tape_shm& s, answer_ref r) { abandon_answer(s, r), post_answer(s, r, true); }},
      {"answered, then abandoned",
       [](tape_shm& s, answer_ref r) { post_answer(s, r, false), abandon_answer(s, r); }},
      {"answered, then read", [](tape_shm& s, answer_ref r) { post_answer(s, r, true), release_answer(s, r); }},
      {"never handed over", [](tape_shm& s, answer_ref r) { release_answer(s, r); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answer_ref cell = all.back();
    all.pop_back();
    c.end(*shm, cell);
    EXPECT_EQ(take_answer_cell(*shm, LINK, hint) & 511, cell & 511);
  }

  // An abandoned block still at a drive keeps its cell until answered.
  abandon_answer(*shm, all.back());
  EXPECT_EQ(take_answer_cell(*shm, LINK, hint), NO_ANSWER);
}

TEST_F(Answers, TheCellsOfAnEndedDataLinkAreFreedAndItsLateAnswersLandNowhere) {
  const answer_ref gone = take(OTHER_LINK);
  const answer_ref mine = take(LINK);
  EXPECT_EQ(free_answer_cells_of(*shm, OTHER_LINK), 1);
  hint = static_cast<std::uint32_t>(gone & 511);
  const answer_ref reused = take(LINK);
  ASSERT_EQ(reused & 511, gone & 511);
  post_answer(*shm, gone, true);  // the ended link's block, written late
  EXPECT_EQ(read_answer(*shm, reused), block_answer::pending);
  EXPECT_EQ(read_answer(*shm, mine), block_answer::pending);
}

}  // namespace
}  // namespace tape
