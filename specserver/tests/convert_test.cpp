// Element conversion between the seven count types and its overflow report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "count_elements.h"
#include "sas_convert.h"

namespace {

// Checks count conversion on raw element bytes. Each row of the table names a source type, a
// value, a destination type, the value expected there and whether the conversion must be flagged;
// storeCount lays the value out as bytes, sasConvertCounts converts it and loadCount reads the
// result back. Further tests cover what the table cannot: which pointer comes back, how one bad
// element marks a whole run, and byte reversal. No test keeps state for another, and status starts
// at 0 before each conversion.
struct Case {
  int source;
  double in;
  int destination;
  double out;
  bool flagged;
};

// Per destination, values that fit and values that do not: a value is
// flagged by what it is, not by which bits of its type it has set, and a
// float by its integer part. An integer that does not fit keeps its low
// bytes; a float is held to the destination's range (not a number: 0).
const double kNaN = std::nan("");
// Integers and floats differ once they overflow: 256 from type 2 to type 0 keeps its low byte, 0,
// while 256.0 is held to 255. Likewise -129 from type 3 is 0xFF7F, whose low byte 0x7F reads as
// 127. A float of -0.5 has integer part 0, so it fits an unsigned type. 4294967040 and 2147483520
// are the largest floats below 2^32 and 2^31, so they sit just inside the range.
const Case kCases[] = {
    // to unsigned 8
    {1, -1, 0, 255, true},        {1, 5, 0, 5, false},
    {2, 255, 0, 255, false},      {2, 256, 0, 0, true},
    {3, 127, 0, 127, false},      {3, 200, 0, 200, false},     {3, -1, 0, 255, true},
    {4, 255, 0, 255, false},      {4, 0x1FF, 0, 255, true},
    {5, 127, 0, 127, false},      {5, 128, 0, 128, false},     {5, 256, 0, 0, true},
    {6, 255, 0, 255, false},      {6, 255.9, 0, 255, false},   {6, 256, 0, 255, true},
    {6, -0.5, 0, 0, false},       {6, -1, 0, 0, true},         {6, kNaN, 0, 0, true},
    // to signed 8
    {0, 127, 1, 127, false},      {0, 200, 1, -56, true},
    {2, 127, 1, 127, false},      {2, 128, 1, -128, true},
    {3, -1, 1, -1, false},        {3, 127, 1, 127, false},     {3, -129, 1, 127, true},
    {4, 300, 1, 44, true},        {4, 100, 1, 100, false},
    {5, -1, 1, -1, false},        {5, 0x100, 1, 0, true},
    {6, -128, 1, -128, false},    {6, 127.5, 1, 127, false},   {6, -129, 1, -128, true},
    // to unsigned 16
    {0, 255, 2, 255, false},      {1, -1, 2, 65535, true},     {1, 3, 2, 3, false},
    {3, -2, 2, 65534, true},      {4, 65535, 2, 65535, false}, {4, 65536, 2, 0, true},
    {5, 32767, 2, 32767, false},  {5, 32768, 2, 32768, false}, {5, -1, 2, 65535, true},
    {6, 3.7, 2, 3, false},        {6, 65536, 2, 65535, true},
    // to signed 16
    {0, 127, 3, 127, false},      {0, 200, 3, 200, false},     {1, -5, 3, -5, false},
    {2, 40000, 3, 40000 - 65536, true}, {4, 32767, 3, 32767, false}, {4, 32768, 3, -32768, true},
    {5, -1, 3, -1, false},        {5, 1000, 3, 1000, false},   {5, 40000, 3, 40000 - 65536, true},
    {6, -3.7, 3, -3, false},      {6, -32769, 3, -32768, true},
    // to unsigned 32
    {0, 200, 4, 200, false},      {1, -1, 4, 4294967295.0, true}, {2, 65535, 4, 65535, false},
    {3, -1, 4, 4294967295.0, true}, {5, -1, 4, 4294967295.0, true}, {5, 7, 4, 7, false},
    {6, 1e10, 4, 4294967295.0, true}, {6, 4294967040.0, 4, 4294967040.0, false},
    {6, 4294967296.0, 4, 4294967295.0, true}, {6, -1, 4, 0, true}, {6, kNaN, 4, 0, true},
    // to signed 32
    {0, 200, 5, 200, false},      {1, -1, 5, -1, false},       {2, 40000, 5, 40000, false},
    {3, -1, 5, -1, false},        {4, 0x80000000, 5, -2147483648.0, true}, {4, 1, 5, 1, false},
    {6, -2147483648.0, 5, -2147483648.0, false}, {6, 2147483520.0, 5, 2147483520.0, false},
    {6, 2147483648.0, 5, 2147483647.0, true}, {6, -3e9, 5, -2147483648.0, true},
    {6, kNaN, 5, 0, true},        {6, INFINITY, 5, 2147483647.0, true},
    // to float: never flagged
    {0, 255, 6, 255, false},      {1, -128, 6, -128, false},   {2, 65535, 6, 65535, false},
    {3, -32768, 6, -32768, false}, {4, 4294967295.0, 6, 4294967296.0, false}, {5, -7, 6, -7, false},
    {5, 2147483647.0, 6, 2147483648.0, false},
};

// The copy argument is true, so even rows that could share bytes are written to out, where
// loadCount looks for them.
TEST(ConvertCounts, EachPairConvertsAndFlagsByTheTable) {
  for (const Case& c : kCases) {
    // Four bytes hold the widest of the types; narrower ones use only the first one or two. Both
    // directions convert the same input bytes.
    uint8_t in[4] = {}, out[4] = {};
    storeCount(in, c.source, c.in);
    for (auto direction : {sasDirection::read, sasDirection::write}) {
      uint32_t status = 0;
      sasConvertCounts(in, out, 1, c.source, c.destination, status, true, direction);
      SCOPED_TRACE(testing::Message() << "type " << c.source << " value " << c.in << " to type "
                                      << c.destination);
      // Converting to float may round: 4294967295 has no exact float and comes back as 4294967296,
      // which the table expects without a flag.
      EXPECT_DOUBLE_EQ(loadCount(out, c.destination), c.out);
      // A flagged value sets all bits of status in both directions. With nothing flagged, a read
      // leaves 1 and a write leaves the initial 0.
      uint32_t expected = c.flagged ? 0xFFFFFFFF : (direction == sasDirection::read ? 1 : 0);
      EXPECT_EQ(status, expected);
    }
  }
}

// The returned pointer tells a caller where the elements are: the source array when nothing had to
// be written, otherwise the buffer. Callers must use that pointer and not assume the buffer was
// filled.
TEST(ConvertCounts, SameTypeReadIsHandedOutInPlaceUnlessCopied) {
  int32_t counts[3] = {-1, 2, 3};
  int32_t buffer[3] = {};
  uint32_t status = 0;
  EXPECT_EQ(sasConvertCounts(counts, buffer, 3, SAS_TYPE_S32, SAS_TYPE_S32, status, false, sasDirection::read), counts);
  EXPECT_EQ(status, 1u);
  // The unsigned counterpart shares the bytes but reports the negative count.
  status = 0;
  EXPECT_EQ(sasConvertCounts(counts, buffer, 3, SAS_TYPE_S32, SAS_TYPE_U32, status, false, sasDirection::read), counts);
  EXPECT_EQ(status, 0xFFFFFFFFu);
  status = 0;
  // Asking for a copy forces the buffer even for equal types. It started as zeros, so the -1 found
  // in its first element below shows that the counts were really copied.
  EXPECT_EQ(sasConvertCounts(counts, buffer, 3, SAS_TYPE_S32, SAS_TYPE_S32, status, true, sasDirection::write), buffer);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(buffer[0], -1);
}

// There is one status per call, not one per element, so the caller learns that something
// overflowed but not where. 300 is 0x12C and keeps its low byte 0x2C, 44; the element after it is
// still converted.
TEST(ConvertCounts, FlaggedElementAnywhereInARunFlagsTheWholeRun) {
  uint16_t counts[4] = {1, 2, 300, 4};
  uint8_t out[4];
  uint32_t status = 0;
  sasConvertCounts(counts, out, 4, SAS_TYPE_U16, SAS_TYPE_U8, status, true, sasDirection::read);
  EXPECT_EQ(status, 0xFFFFFFFFu);
  EXPECT_EQ(out[2], 300 & 0xFF);
  EXPECT_EQ(out[3], 4);
}

// The second argument counts elements and the third is their size in bytes, so the same four bytes
// give 2 1 4 3 as two elements of 2 and 4 3 2 1 as one element of 4. Size 1 leaves the bytes as
// they are.
TEST(SwapElements, ReversesEachElementBySize) {
  uint8_t twos[] = {0x01, 0x02, 0x03, 0x04};
  sasSwapElements(twos, 2, 2);
  EXPECT_EQ(std::vector<uint8_t>(twos, twos + 4), (std::vector<uint8_t>{0x02, 0x01, 0x04, 0x03}));
  uint8_t fours[] = {0x01, 0x02, 0x03, 0x04};
  sasSwapElements(fours, 1, 4);
  EXPECT_EQ(std::vector<uint8_t>(fours, fours + 4), (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01}));
  uint8_t ones[] = {0x01, 0x02};
  sasSwapElements(ones, 2, 1);
  EXPECT_EQ(ones[0], 0x01);
}

}  // namespace
