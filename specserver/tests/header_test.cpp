// The spectrum header: its text forms, its dump in both byte orders, and the
// header strings laid out in the string space.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "sas_strings.h"
#include "store_fixture.h"

namespace {

TEST(TimeText, IsTwentyCharactersOfGmt) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 9;
  tm.tm_hour = 8;
  tm.tm_min = 1;
  EXPECT_EQ(sasTimeText(timegm(&tm)), "09-Dec-2026 08:01:00");
  EXPECT_EQ(sasTimeText().size(), 20u);
}

// Every numeric word byte-reversed: the header as the other byte order holds it.
sasSpectrumHeader swapped(const sasSpectrumHeader& h) {
  sasSpectrumHeader s = h;
  uint32_t words[109];
  std::memcpy(words, &s, sizeof s);
  for (int i = 0; i < 109; ++i) {
    bool text = (i >= 2 && i <= 9) || (i >= 11 && i <= 20);
    if (!text) words[i] = sasSwapLong(words[i]);
  }
  std::memcpy(&s, words, sizeof s);
  return s;
}

sasSpectrumHeader sampleHeader() {
  sasSpectrumHeader h;
  sasInitHeader(h, "a-rather-long-spectrum-name-of-40-chars!", 2);
  std::memcpy(h.creation, "09-Dec-2026 08:01:00", 20);
  std::memcpy(h.modification, "10-Dec-2026 09:02:03", 20);
  h.base[0] = 0;
  h.base[1] = 10;
  h.range[0] = 4;
  h.range[1] = 8;
  h.information[0] = 0;
  h.annotation[1] = 256;
  h.array[0] = {0, 4, 0, 0, 0};
  h.stringSpace = {512, 512, 1023};
  h.countSpace = {512, 128, 255};
  return h;
}

const char* kDumpBody =
    "Version:\t1\n"
    "Name:\ta-rather-long-spectrum-name-of-4\n"
    "Dimension:\t2\n"
    "Creation:\t09-Dec-2026 08:01:00\n"
    "Modification:\t10-Dec-2026 09:02:03\n"
    "Base 1:\t0\n"
    "Base 2:\t10\n"
    "Range 1:\t4\n"
    "Range 2:\t8\n"
    "Information 1:\t0\n"
    "Annotation 2:\t256\n"
    "All other bases, ranges and strings are unused (-1)\n"
    "Array 1:\n\tlayout:\t\t0\n\ttype:\t\t4\n\treserved 0:\t0\n\treserved 1:\t0\n\tpointer:\t0\n"
    "Array 2:\n\tlayout:\t\t4294967295\n\ttype:\t\t4294967295\n\treserved 0:\t0\n\treserved 1:\t0\n"
    "\tpointer:\tUNUSED\n"
    "String space: \n\tbase:\t512\n\tfree:\t512\n\ttop:\t1023\n"
    "Count space: \n\tbase:\t512\n\tfree:\t128\n\ttop:\t255\n";

TEST(HeaderDump, ReadsEitherByteOrder) {
  struct {
    sasSpectrumHeader header;
    const char* opening;
  } cases[] = {
      {sampleHeader(), "Magic number:\t412900921\nSpectrum is little endian\n"},
      {swapped(sampleHeader()), "Magic number:\t962501656\nSpectrum is big endian\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    sasDumpHeader(c.header);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(c.opening) + kDumpBody);
  }
  sasSpectrumHeader junk = sampleHeader();
  junk.magic = 0x12345678;
  testing::internal::CaptureStdout();
  sasDumpHeader(junk);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Not a spectrum (magic number incorrect)\n");
}

using HeaderStrings = StoreTest;

struct Step {
  uint32_t type, number;
  std::size_t length;  // 0 removes the string
  int32_t offset;      // where the string lies afterwards (-1 when removed)
  int32_t free, top;   // the string space words afterwards
};

// A sequence that removes, fills gaps, extends the space, and rewrites
// strings shorter and longer than their records.
const Step kSteps[] = {
    {0, 1, 10, 0, 256, 1023},      // the first string makes a space of 4 records
    {0, 2, 252, 256, 512, 1023},   // 252 bytes still take one block
    {0, 3, 253, 512, 1024, 1023},  // 253 take two
    {0, 2, 0, -1, 1024, 1023},     // an earlier record leaves a gap, free stays
    {1, 1, 100, 256, 1024, 1023},  // which the next small string fills
    {0, 3, 0, -1, 512, 1023},      // removing the last record pulls free back
    {0, 1, 0, -1, 512, 1023},
    {0, 4, 600, 1024, 1792, 4095}, // no gap of 3 blocks: the space grows by 4 x 3
    {0, 5, 1000, 1792, 2816, 4095},
    {1, 1, 300, 0, 2816, 4095},    // longer than its record: released and placed anew
    {0, 4, 5, 1024, 2816, 4095},   // shorter: rewritten in place, its tail freed
    {2, 2, 400, 512, 2816, 4095},
    {3, 1, 500, 1280, 2816, 4095}, // into the tail the shortened record freed
};

TEST_F(HeaderStrings, PlacementNeverOverlapsLiveStrings) {
  ASSERT_EQ(createPlain("strings", {4, 8}), 0);
  std::map<std::pair<uint32_t, uint32_t>, std::string> expected;
  int serial = 0;
  for (const Step& s : kSteps) {
    SCOPED_TRACE(testing::Message() << "step " << serial << ": type " << s.type << " number " << s.number);
    std::string text(s.length, static_cast<char>('a' + serial++ % 26));
    ASSERT_EQ(sasWriteString("strings", s.type, s.number, text), 0) << sasErrorText();
    if (text.empty())
      expected.erase({s.type, s.number});
    else
      expected[{s.type, s.number}] = text;
    const sasSpectrumHeader& h = header("strings");
    const int32_t* words[] = {h.information, h.annotation, h.calibration, h.efficiency};
    EXPECT_EQ(words[s.type][s.number - 1], s.offset);
    EXPECT_EQ(h.stringSpace.free, s.free);
    EXPECT_EQ(h.stringSpace.top, s.top);
    EXPECT_EQ(h.stringSpace.base, kSpaceBaseNominal);
    for (const auto& [key, want] : expected) {
      std::string_view got;
      ASSERT_EQ(sasReadString("strings", key.first, key.second, got), 0);
      EXPECT_EQ(got, want) << "string type " << key.first << " number " << key.second;
    }
  }
}

TEST_F(HeaderStrings, UnsetStringsReadEmptyAndBadNumbersAreRefused) {
  ASSERT_EQ(createPlain("s", {4, 8}), 0);
  std::string_view text = "junk";
  EXPECT_EQ(sasReadString("s", 0, 32, text), 0);
  EXPECT_TRUE(text.empty());
  struct {
    uint32_t type, number;
    const char* error;
  } refused[] = {
      {0, 33, "String number out of range"}, {0, 0, "String number out of range"},
      {1, 3, "String number out of range"},  {3, 3, "String number out of range"},
      {4, 1, "Invalid string type"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(sasReadString("s", r.type, r.number, text), -1);
    EXPECT_EQ(sasErrorText(), r.error);
    EXPECT_EQ(sasErrorCode(), SAS_E_ARGUMENT);
    EXPECT_EQ(sasWriteString("s", r.type, r.number, "x"), -1);
    EXPECT_EQ(sasErrorText(), r.error);
  }
  EXPECT_EQ(sasReadString("nothing", 0, 1, text), -1);
  EXPECT_EQ(sasErrorText(), "sasGetSpectrum - Cannot find spectrum: nothing");
  EXPECT_EQ(sasErrorCode(), SAS_E_SPECTRUM);
}

TEST_F(HeaderStrings, WritingNeedsWritePermissionAndMarksTheSpectrumChanged) {
  ASSERT_EQ(createPlain("s", {4}), 0);
  context_->writePermission = false;
  EXPECT_EQ(sasWriteString("s", 0, 1, "x"), -1);
  EXPECT_EQ(sasErrorText(), "No write Access");
  EXPECT_EQ(sasErrorCode(), SAS_E_SERVER);
  EXPECT_EQ(sasLookupSpectrum("s")->changes, 0u);
  context_->writePermission = true;
  EXPECT_EQ(sasWriteString("s", 0, 1, "x"), 0);
  EXPECT_EQ(sasLookupSpectrum("s")->changes, 1u);
}

}  // namespace
