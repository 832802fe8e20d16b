// The answer cells: each block's answer is its own, however late it is read,
// however many other blocks are answered meanwhile, and a stray answer (a
// second one, or one meant for an earlier use of the cell) never lands on
// another block; a cell comes back only once neither its data link nor the
// answering side holds it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tape/answer_cells.h"
#include "torva/testing.h"

namespace tape {
namespace {

using namespace std::chrono_literals;

constexpr pid_t OTHER_LINK = 4343;

class Answers : public ::testing::Test {
 protected:
  answer_ref take(pid_t owner = ::getpid()) {
    answer_ref ref = take_answer_cell(*shm, owner, hint);
    EXPECT_NE(ref, NO_ANSWER);
    return ref;
  }
  // A block answered, read and accounted for by the data path.
  void answerWhole(answer_ref ref, bool taken) {
    post_answer(*shm, ref, taken);
    release_answer(*shm, ref);
    answering_done(*shm, ref);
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
    for (int i = 0; i < 3000; ++i) answerWhole(take(i % 2 ? ::getpid() : OTHER_LINK), taken);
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
  answering_done(*shm, block);

  // The same cell taken again for a later block: the earlier block's answer
  // coming late does not answer it.
  hint = static_cast<std::uint32_t>(answer_index(block));
  const answer_ref later = take();
  ASSERT_EQ(answer_index(later), answer_index(block));
  ASSERT_NE(later, block);
  post_answer(*shm, block, true);
  EXPECT_EQ(read_answer(*shm, later), block_answer::pending);
}

TEST_F(Answers, ACellComesBackOnlyOnceBothSidesHaveLetGo) {
  std::vector<answer_ref> all;
  for (int i = 0; i < ANSWER_CELLS; ++i) all.push_back(take());
  EXPECT_EQ(take_answer_cell(*shm, ::getpid(), hint), NO_ANSWER) << "every cell is in use";

  using step = void (*)(tape_shm&, answer_ref);
  const step answer = [](tape_shm& s, answer_ref r) { post_answer(s, r, true); };
  const step read = [](tape_shm& s, answer_ref r) { release_answer(s, r); };
  const step done = [](tape_shm& s, answer_ref r) { answering_done(s, r); };
  const step withdraw = [](tape_shm& s, answer_ref r) { withdraw_answer(s, r); };
  struct Case {
    const char* what;
    std::vector<step> steps;
    bool back;
  };
  const Case cases[] = {
      {"answered, read, then accounted for", {answer, read, done}, true},
      {"answered, accounted for, then read", {answer, done, read}, true},
      {"link gone, then answered and accounted for", {read, answer, done}, true},
      {"never handed over", {withdraw}, true},
      {"answered and read, a drive still holding the block", {answer, read}, false},
      {"accounted for, its link still waiting to read it", {answer, done}, false},
      {"link gone, the block still at a drive", {read}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answer_ref cell = all.back();
    all.pop_back();
    for (step s : c.steps) s(*shm, cell);
    answer_ref next = take_answer_cell(*shm, ::getpid(), hint);
    if (c.back) {
      EXPECT_EQ(answer_index(next), answer_index(cell));
    } else {
      EXPECT_EQ(next, NO_ANSWER);
    }
  }
}

// The cells of a data link that has ended, whoever started it: those whose
// blocks were answered, or never handed over, come back at once; one whose
// block is still at a drive comes back once the drive has answered into it
// and the data path has let it go, and no other block meanwhile gets it.
TEST_F(Answers, AnEndedDataLinksCellsComeBackOnceNothingCanAnswerIntoThem) {
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const answer_ref answered = take(ended), atDrive = take(ended), neverHanded = take(ended);
  const answer_ref living = take();
  post_answer(*shm, answered, true);
  auto result = release_answers_of_ended_links(*shm, [&](answer_ref r) { return r == atDrive; });
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].owner, ended);
  EXPECT_EQ(result[0].cells, 3);
  EXPECT_TRUE(release_answers_of_ended_links(*shm, [](answer_ref) { return true; }).empty())
      << "an ended link is found once";
  EXPECT_EQ(read_answer(*shm, living), block_answer::pending);

  std::set<int> taken;
  for (answer_ref r; (r = take_answer_cell(*shm, ::getpid(), hint)) != NO_ANSWER;) taken.insert(answer_index(r));
  EXPECT_EQ(taken.size(), static_cast<std::size_t>(ANSWER_CELLS - 2));
  EXPECT_TRUE(taken.count(answer_index(answered)));
  EXPECT_TRUE(taken.count(answer_index(neverHanded)));
  EXPECT_FALSE(taken.count(answer_index(atDrive))) << "a cell a drive may still answer into was taken";

  post_answer(*shm, atDrive, true);  // the drive writes the block late
  answering_done(*shm, atDrive);
  const answer_ref next = take_answer_cell(*shm, ::getpid(), hint);
  EXPECT_EQ(answer_index(next), answer_index(atDrive));
  EXPECT_EQ(read_answer(*shm, next), block_answer::pending);
}

// The reader sleeps for as long as it may (a minute here) unless its own
// cell wakes it: its answer comes, or the reader itself lets go of it (its
// connection ended), after which there is nothing left to wait for.
TEST_F(Answers, AReaderAsleepOnItsCellWakesOnceItsAnswerComesOrItLetsGo) {
  struct Case {
    const char* what;
    void (*wake)(tape_shm&, answer_ref);
    block_answer after;
  };
  const Case cases[] = {
      {"its answer comes", [](tape_shm& s, answer_ref r) { post_answer(s, r, false); }, block_answer::refused},
      {"its reader lets go", [](tape_shm& s, answer_ref r) { release_answer(s, r); }, block_answer::pending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const answer_ref block = take(), other = take();
    EXPECT_FALSE(await_answer(*shm, block, 1ms)) << "no answer yet";
    std::atomic<int> woken{-1};
    std::atomic<pid_t> thread{0};
    std::thread reader([&] {
      thread = ::gettid();
      woken = await_answer(*shm, block, 60s);
    });
    // Asleep: nothing but its wait can put the thread to sleep.
    auto asleep = [&] {
      std::string stat =
          thread ? torva::testing::readFile("/proc/self/task/" + std::to_string(thread) + "/stat") : "";
      auto close = stat.rfind(')');
      return close != std::string::npos && stat.compare(close + 2, 1, "S") == 0;
    };
    ASSERT_TRUE(torva::testing::waitUntil(asleep, 30s));
    answerWhole(other, true);
    c.wake(*shm, block);
    EXPECT_TRUE(torva::testing::waitUntil([&] { return woken != -1; }, 30s)) << "still asleep";
    reader.join();
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(read_answer(*shm, block), c.after);
  }
}

}  // namespace
}  // namespace tape
