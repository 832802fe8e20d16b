/*
 * Checks that heap texts are replaced on store, moved on takeover and nulled on free.
 */
#include "torva/classes/heap_text.h"

#include <gtest/gtest.h>

#include <string>

namespace torva::classes {
namespace {

TEST(HeapText, StoreReplacesAndTakeOverMoves) {
  char* mine = nullptr;
  ASSERT_TRUE(storeHeapText(mine, "first.bin"));
  // The view counts 10 characters, so " -s3" must not be copied.
  ASSERT_TRUE(storeHeapText(mine, std::string_view("second.bin -s3", 10)));
  EXPECT_STREQ(mine, "second.bin");

  char* previous = nullptr;
  ASSERT_TRUE(storeHeapText(previous, "kept.bin"));
  takeOverHeapText(mine, previous);
  EXPECT_STREQ(mine, "kept.bin");
  EXPECT_EQ(previous, nullptr);
  // Taking over from itself must neither free nor null the text.
  takeOverHeapText(mine, mine);
  EXPECT_STREQ(mine, "kept.bin");
  freeHeapText(mine);
  EXPECT_EQ(mine, nullptr);
}

}  // namespace
}  // namespace torva::classes
