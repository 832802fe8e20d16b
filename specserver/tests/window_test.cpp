// Window arithmetic and the copies between a count array and a contiguous
// buffer, in both directions, bounded by the window and by the array.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "sas_convert.h"
#include "sas_window.h"

namespace {

// The number of axes comes from base, and the other three lists are indexed without a check, so
// they must be at least as long. The last axis runs fastest: in a 4 x 8 array the point (1, 2) is
// element 1 * 8 + 2 = 10.
sasWindowShape shape(std::vector<int64_t> base, std::vector<int64_t> range, std::vector<int64_t> windowBase,
                     std::vector<int64_t> windowSize) {
  sasWindowShape w;
  w.dimension = static_cast<int>(base.size());
  for (int k = 0; k < w.dimension; ++k) {
    w.base[k] = base[k];
    w.range[k] = range[k];
    w.windowBase[k] = windowBase[k];
    w.windowSize[k] = windowSize[k];
  }
  return w;
}

// A factor of 0 on every axis asks for an uncompressed read.
const uint32_t kNoCompression[SAS_MAX_DIMENSION] = {};

// A 4 x 8 array of 32-bit counts holding their own element index, with guard
// bytes on both sides so a copy past the array shows.
struct GuardedArray {
  static constexpr uint8_t kGuard = 0xA5;
  std::vector<uint8_t> memory;
  std::size_t elements;
  // For 32 elements the memory is 64 guard bytes, 128 bytes of counts and 64 guard bytes. Since
  // each count equals its index, a copied value tells which element it came from.
  explicit GuardedArray(std::size_t n) : memory(64 + n * 4 + 64, kGuard), elements(n) {
    for (std::size_t i = 0; i < n; ++i) {
      uint32_t v = static_cast<uint32_t>(i);
      std::memcpy(&memory[64 + 4 * i], &v, 4);
    }
  }
  uint32_t* counts() { return reinterpret_cast<uint32_t*>(&memory[64]); }
  // The length is given in elements, not bytes; 16 elements stand for a layout that holds only the
  // first two rows of the 4 x 8 array.
  sasArrayView view(int type = SAS_TYPE_U32) { return {counts(), type, elements}; }
  bool guardsIntact() const {
    auto intact = [&](std::size_t from, std::size_t to) {
      return std::all_of(memory.begin() + from, memory.begin() + to, [](uint8_t b) { return b == kGuard; });
    };
    return intact(0, 64) && intact(64 + elements * 4, memory.size());
  }
};

TEST(WindowArithmetic, PointIndexAndRows) {
  sasWindowShape w = shape({0, 0}, {4, 8}, {1, 2}, {2, 3});
  int64_t point[2] = {2, 3};
  // The index is a position in the whole array, not in the window: 2 * 8 + 3 = 19.
  EXPECT_EQ(sasWindowIndex(w, point), 19);
  // Window cells are numbered row by row. With rows of 3, cell 4 is row 1, column 1 of the window,
  // which is (1 + 1, 2 + 1) = (2, 3) in the array. The window has 2 * 3 = 6 cells, so cell 6 below
  // is the first one outside.
  ASSERT_TRUE(sasWindowPoint(w, 4, point));
  EXPECT_EQ(point[0], 2);
  EXPECT_EQ(point[1], 3);
  EXPECT_EQ(sasNextWindowRow(w, point), -1);  // the second row was the last
  EXPECT_FALSE(sasWindowPoint(w, 6, point));
  EXPECT_FALSE(shape({0, 0}, {4, 8}, {1, 2}, {2, 3}).wholeRow());
  // Only the last axis must be covered in full for whole rows; the first may still be a part, here
  // rows 1 and 2 of 4.
  EXPECT_TRUE(shape({0, 0}, {4, 8}, {1, 0}, {2, 8}).wholeRow());
}

struct ReadCase {
  const char* what;
  std::vector<int64_t> windowBase, windowSize;
  uint64_t offset;
  std::size_t count;
  std::vector<uint32_t> expected;  // zeros where the window or the array ended
  std::size_t elements = 32;       // the array's: 16 for a half-length layout
};

// Offsets count window cells. The window at {1, 2} of size {2, 3} holds elements 10, 11, 12, 18,
// 19 and 20, so a read of 5 from offset 4 gives 19 and 20, then three zeros. "Gathered" windows
// cover part of each row and have to be collected row by row, unlike whole rows, which lie
// together in the array.
const ReadCase kReads[] = {
    {"whole rows", {1, 0}, {2, 8}, 0, 16, {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
    {"gathered", {1, 2}, {2, 3}, 0, 6, {10, 11, 12, 18, 19, 20}},
    {"gathered, ends early", {1, 2}, {2, 3}, 4, 5, {19, 20, 0, 0, 0}},
    {"gathered, last cell", {1, 2}, {2, 3}, 5, 1, {20}},
    {"whole rows, ends early", {3, 0}, {1, 8}, 6, 4, {30, 31, 0, 0}},
    {"one column", {0, 7}, {4, 1}, 1, 3, {15, 23, 31}},
    // Layout 1 holds half the channels: the upper half of a window is
    // absent and reads zero, and the read still reports bit 0.
    {"whole rows, half present", {1, 0}, {2, 8}, 0, 16, {8, 9, 10, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0, 0, 0, 0}, 16},
    {"whole rows, none present", {2, 0}, {2, 8}, 0, 4, {0, 0, 0, 0}, 16},
    {"gathered, part present", {1, 6}, {2, 2}, 0, 4, {14, 15, 0, 0}, 16},
    {"gathered, none present", {2, 2}, {2, 3}, 0, 6, {0, 0, 0, 0, 0, 0}, 16},
};

TEST(WindowRead, CopiesTheWindowsCellsAndZeroFillsPastItsEnd) {
  for (const ReadCase& c : kReads) {
    SCOPED_TRACE(c.what);
    GuardedArray array(c.elements);
    sasWindowShape w = shape({0, 0}, {4, 8}, c.windowBase, c.windowSize);
    // The filler is not zero, so the zeros expected past the end must have been written by the
    // read.
    std::vector<uint32_t> buffer(c.count, 0xDEADBEEF);
    uint32_t status = 0;
    // The result is read through the returned pointer, as a whole-row read may point into the
    // array and leave buffer untouched.
    auto* got = static_cast<const uint32_t*>(
        sasGetWindow(array.view(), buffer.data(), w, SAS_TYPE_U32, kNoCompression, c.offset, c.count, status));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(got, got + c.count), c.expected);
    EXPECT_EQ(status, 1u);
  }
}

TEST(WindowRead, WholeRowReadInTheArraysTypeIsTheArrayItself) {
  GuardedArray array(32);
  sasWindowShape w = shape({0, 0}, {4, 8}, {1, 0}, {2, 8});
  uint32_t buffer[16];
  uint32_t status = 0;
  // The window starts at element 8, so offset 2 is element 10. U32 and S32 have the same width and
  // need no conversion, so both requests get the array's own memory, which the caller must not
  // treat as a private copy.
  EXPECT_EQ(sasGetWindow(array.view(), buffer, w, SAS_TYPE_U32, kNoCompression, 2, 4, status), array.counts() + 10);
  EXPECT_EQ(sasGetWindow(array.view(), buffer, w, SAS_TYPE_S32, kNoCompression, 2, 4, status), array.counts() + 10);
  // Another type is converted into the buffer.
  uint16_t narrow[4];
  EXPECT_EQ(sasGetWindow(array.view(), narrow, w, SAS_TYPE_U16, kNoCompression, 2, 4, status), narrow);
  EXPECT_EQ(narrow[3], 13);
}

TEST(WindowRead, OffsetOutsideTheWindowFails) {
  GuardedArray array(32);
  uint32_t buffer[4];
  uint32_t status = 0;
  // w.cells() is the first offset outside, 6 for the gathered window and 32 for the whole array,
  // so both ways of reading are tested at their limit.
  for (auto w : {shape({0, 0}, {4, 8}, {1, 2}, {2, 3}), shape({0, 0}, {4, 8}, {0, 0}, {4, 8})})
    EXPECT_EQ(sasGetWindow(array.view(), buffer, w, SAS_TYPE_U32, kNoCompression, w.cells(), 1, status), nullptr);
}

struct WriteCase {
  const char* what;
  std::vector<int64_t> windowBase, windowSize;
  uint64_t offset;
  std::vector<uint32_t> data;
  // Shorter than data when the tail falls outside the window or the array; those values are
  // dropped.
  std::vector<std::size_t> written;  // the element indexes that change, in order
  std::size_t elements;              // the array's: 16 for a half-length layout
};

// In the last row the window's cells are elements 14, 15, 22, 23, 30 and 31. Writing from offset 1
// stores 100 in element 15, and the other three values fall past the 16 elements present.
const WriteCase kWrites[] = {
    {"whole rows", {1, 0}, {2, 8}, 14, {100, 101}, {22, 23}, 32},
    {"gathered", {1, 2}, {2, 3}, 2, {100, 101, 102}, {12, 18, 19}, 32},
    {"gathered, past the window's end", {1, 2}, {2, 3}, 4, {100, 101, 102, 103}, {19, 20}, 32},
    {"whole rows, past the window's end", {3, 0}, {1, 8}, 5, {100, 101, 102, 103, 104}, {29, 30, 31}, 32},
    {"whole rows, past a half-length array", {1, 0}, {2, 8}, 6, {100, 101, 102, 103}, {14, 15}, 16},
    {"gathered, past a half-length array", {1, 6}, {3, 2}, 1, {100, 101, 102, 103}, {15}, 16},
};

TEST(WindowWrite, StoresIntoTheWindowsCellsOnlyAndNeverPastTheArray) {
  for (const WriteCase& c : kWrites) {
    SCOPED_TRACE(c.what);
    GuardedArray array(c.elements);
    sasWindowShape w = shape({0, 0}, {4, 8}, c.windowBase, c.windowSize);
    std::vector<uint32_t> data = c.data;
    uint32_t status = 0;
    // A write that loses its tail still returns 0, so a caller cannot learn from the result how
    // many values were stored.
    ASSERT_EQ(sasPutWindow(array.view(), data.data(), w, SAS_TYPE_U32 | SAS_HOST_ORDER, c.offset, data.size(), status), 0);
    EXPECT_EQ(status, 0u);
    std::vector<uint32_t> expected(c.elements);
    std::iota(expected.begin(), expected.end(), 0u);
    // Starts from the untouched array and replaces only the listed elements, so a stray write to
    // any other element shows as a difference.
    for (std::size_t i = 0; i < c.written.size(); ++i) expected[c.written[i]] = c.data[i];
    EXPECT_EQ(std::vector<uint32_t>(array.counts(), array.counts() + c.elements), expected);
    EXPECT_TRUE(array.guardsIntact());
  }
}

TEST(WindowWrite, OffsetOutsideTheWindowTouchesNothing) {
  GuardedArray array(32);
  sasWindowShape w = shape({0, 0}, {4, 8}, {3, 0}, {1, 8});
  uint32_t data[4] = {1, 2, 3, 4};
  uint32_t status = 0;
  // The window has 8 cells, so offset 8 is the first one outside. The second call uses 2^31, which
  // turns negative in a signed 32-bit integer and wraps to 0 if multiplied by 4 in 32 bits.
  EXPECT_EQ(sasPutWindow(array.view(), data, w, SAS_TYPE_U32 | SAS_HOST_ORDER, 8, 4, status), -1);
  EXPECT_EQ(sasPutWindow(array.view(), data, w, SAS_TYPE_U32 | SAS_HOST_ORDER, 1u << 31, 4, status), -1);
  EXPECT_EQ(array.counts()[31], 31u);
  EXPECT_TRUE(array.guardsIntact());
}

TEST(WindowWrite, ElementsAreByteReversedUnlessInHostOrder) {
  sasWindowShape w = shape({0}, {2}, {0}, {2});
  for (bool hostOrder : {false, true}) {
    uint16_t counts[2] = {};
    uint16_t data[2] = {0x0102, 0x0304};
    uint32_t status = 0;
    uint32_t type = SAS_TYPE_U16 | (hostOrder ? SAS_HOST_ORDER : 0);
    sasPutWindow({counts, SAS_TYPE_U16, 2}, data, w, type, 0, 2, status);
    // Without SAS_HOST_ORDER the two bytes of each element change places, so 0x0102 is stored as
    // 0x0201.
    EXPECT_EQ(counts[0], hostOrder ? 0x0102 : 0x0201);
    EXPECT_EQ(counts[1], hostOrder ? 0x0304 : 0x0403);
  }
}

TEST(WindowWrite, ConvertsIntoTheArraysTypeAndReportsOverflow) {
  sasWindowShape w = shape({0}, {3}, {0}, {3});
  uint8_t counts[3] = {};
  int32_t data[3] = {1, -1, 255};
  uint32_t status = 0;
  sasPutWindow({counts, SAS_TYPE_U8, 3}, data, w, SAS_TYPE_S32 | SAS_HOST_ORDER, 0, 3, status);
  EXPECT_EQ(counts[0], 1);
  // -1 keeps only its low eight bits, 255, the same as the valid 255 after it. Only the status,
  // with all its bits set, tells that a value did not fit.
  EXPECT_EQ(counts[1], 255);
  EXPECT_EQ(counts[2], 255);
  EXPECT_EQ(status, 0xFFFFFFFFu);
}

struct CompressedCase {
  const char* what;
  std::vector<int64_t> range, windowBase, windowSize;
  // One factor for each axis: how many channels along it make up one cell of the result.
  std::vector<uint32_t> factors;
  uint64_t offset;
  std::size_t count;
  std::vector<uint16_t> expected;
};

// One axis: counts 1 5 2 7 3 3; two axes: a 4 x 4 array counting 0..15.
const CompressedCase kCompressed[] = {
    {"one axis, factor 2", {6}, {0}, {6}, {2}, 0, 3, {5, 7, 3}},
    {"one axis, partial cell dropped", {6}, {0}, {6}, {4}, 0, 3, {7, 0, 0}},
    {"two axes, quarters", {4, 4}, {0, 0}, {4, 4}, {2, 2}, 0, 4, {5, 7, 13, 15}},
    {"two axes, from offset 1", {4, 4}, {0, 0}, {4, 4}, {2, 2}, 1, 2, {7, 13}},
    {"two axes, one axis compressed", {4, 4}, {1, 1}, {3, 3}, {1, 3}, 0, 3, {7, 11, 15}},
};

// A cell is the maximum of its block, not the sum: in the 4 x 4 array, factors {2, 2} join 0, 1, 4
// and 5 into 5. Offsets count compressed cells, so offset 1 starts at the next block, 7. Channels
// left over at the end of an axis form no cell: six channels with factor 4 give max(1, 5, 2, 7) =
// 7 and then zeros.
TEST(CompressedRead, GivesTheLargestCountOfEachCell) {
  for (const CompressedCase& c : kCompressed) {
    SCOPED_TRACE(c.what);
    std::vector<uint16_t> counts;
    if (c.range.size() == 1)
      counts = {1, 5, 2, 7, 3, 3};
    else
      for (uint16_t i = 0; i < 16; ++i) counts.push_back(i);
    std::vector<int64_t> base(c.range.size(), 0);
    sasWindowShape w = shape(base, c.range, c.windowBase, c.windowSize);
    uint32_t factors[SAS_MAX_DIMENSION] = {};
    std::copy(c.factors.begin(), c.factors.end(), factors);
    // As in the plain reads, the filler shows that cells past the last complete one are set to
    // zero rather than left alone.
    std::vector<uint16_t> buffer(c.count, 0xBEEF);
    uint32_t status = 0;
    auto* got = static_cast<const uint16_t*>(sasGetWindow({counts.data(), SAS_TYPE_U16, counts.size()}, buffer.data(), w,
                                                          SAS_TYPE_U16, factors, c.offset, c.count, status));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(got, got + c.count), c.expected);
    EXPECT_EQ(status, 1u);
  }
}

TEST(CompressedRead, NegativeCellsGiveZeroAndConversionIsFlagged) {
  sasWindowShape w = shape({0}, {4}, {0}, {4});
  uint32_t factors[SAS_MAX_DIMENSION] = {2};
  int16_t negative[4] = {-5, -2, 3, -1};
  int16_t out[2];
  uint32_t status = 0;
  sasGetWindow({negative, SAS_TYPE_S16, 4}, out, w, SAS_TYPE_S16, factors, 0, 2, status);
  // Both counts of the first cell, -5 and -2, are negative, and the result is 0 rather than -2;
  // the second cell gives max(3, -1) = 3.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 3);

  uint32_t wide[4] = {1, 0x100, 2, 3};
  uint8_t narrow[2];
  // Cleared so that the value checked below can come only from the second read.
  status = 0;
  sasGetWindow({wide, SAS_TYPE_U32, 4}, narrow, w, SAS_TYPE_U8, factors, 0, 2, status);
  // The first cell's maximum is 0x100, one more than a U8 can hold, which sets every status bit.
  // The second cell, max(2, 3) = 3, is still delivered.
  EXPECT_EQ(status, 0xFFFFFFFFu);
  EXPECT_EQ(narrow[1], 3);
}

TEST(CompressedRead, ThreeAxesCannotBeCompressed) {
  sasWindowShape w = shape({0, 0, 0}, {2, 2, 2}, {0, 0, 0}, {2, 2, 2});
  uint32_t factors[SAS_MAX_DIMENSION] = {2, 2, 2};
  uint8_t counts[8] = {};
  uint8_t out[1];
  uint32_t status = 0;
  // The offset and count lie inside the window, so the null result is due to compressing three
  // axes.
  EXPECT_EQ(sasGetWindow({counts, SAS_TYPE_U8, 8}, out, w, SAS_TYPE_U8, factors, 0, 1, status), nullptr);
}

}  // namespace
