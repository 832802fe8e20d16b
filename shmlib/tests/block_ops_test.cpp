/*
 * Checks rounding to int and the block copy and clear helpers, whose counts are in elements, not
 * bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "shmlib.h"

TEST(Iround, HalvesGoToTheEvenNeighbour) {
  // 0.49999999999999994 is the double just below 0.5: adding 0.5 and truncating would give 1, not
  // 0.
  struct Case {
    double x;
    int expected;
  } cases[] = {
      {0.5, 0},   {1.5, 2},    {2.5, 2},    {-0.5, 0},  {-1.5, -2},
      {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-2.6, -3}, {0.49999999999999994, 0},
      {-0.49999999999999994, 0}, {7.0, 7}, {1e300, INT32_MAX}, {-1e300, INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(iround(c.x), c.expected) << c.x;
}

TEST(BlockOps, CopiesAndClearsByElementSize) {
  unsigned char src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned char dst[8] = {};
  // Three words are six bytes, so the seventh byte of dst must stay 0.
  bcopyWords(src, dst, 3);
  EXPECT_EQ(std::memcmp(dst, src, 6), 0);
  EXPECT_EQ(dst[6], 0);

  unsigned char overlap[5] = {9, 1, 2, 3, 4};
  bcopyBytes(overlap, overlap + 1, 4);  // ascending: the first byte repeats
  for (unsigned char b : overlap) EXPECT_EQ(b, 9);

  std::uint32_t longs[3] = {1, 2, 3};
  // A count of 0 must write nothing.
  bzeroLongs(longs, 0);
  EXPECT_EQ(longs[0], 1u);
  bzeroLongs(longs, 2);
  EXPECT_EQ(longs[1], 0u);
  EXPECT_EQ(longs[2], 3u);
  bcopyLongs(src, longs, 1);
  EXPECT_EQ(std::memcmp(longs, src, 4), 0);
}
