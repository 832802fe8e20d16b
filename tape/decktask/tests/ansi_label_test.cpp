// ANSI labels byte for byte.
#include <gtest/gtest.h>

#include <ctime>

#include "ansi_label.h"

namespace tape {
namespace {

// Copies by size rather than up to a terminator, so a comparison covers the trailing blanks and
// the label's exact length.
std::string text(const label& l) { return std::string(l.data(), l.size()); }

// Gives the local date as two-digit year and day of the year: 1 February 2024 becomes "24032".
std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  ::localtime_r(&now, &t);
  char s[8];
  std::strftime(s, sizeof s, "%y%j", &t);
  return s;
}

// Columns 1-80 from the pieces given, blanks elsewhere.
std::string columns(std::initializer_list<std::pair<int, std::string>> pieces) {
  std::string l(80, ' ');
  // Columns count from 1, so column 80 replaces index 79. A piece that runs past column 80 makes
  // the string longer, and the comparison then fails.
  for (const auto& [column, s] : pieces) l.replace(column - 1, s.size(), s);
  return l;
}

TEST(AnsiLabel, VolumeLabels) {
  ansi_label a;
  EXPECT_EQ(text(a.al_VOL1("ABCDEFGH")), columns({{1, "VOL1ABCDEF"}, {80, "3"}}));
  EXPECT_EQ(text(a.al_VOL1("AB")), columns({{1, "VOL1AB"}, {80, "3"}}));
  std::string volume;
  // The volume name ends at its first blank, so "AB CDE" reads back as "AB".
  EXPECT_TRUE(a.al_is_VOL1(columns({{1, "VOL1AB CDE"}, {80, "3"}}).data(), volume));
  EXPECT_EQ(volume, "AB");
  EXPECT_TRUE(a.al_is_VOL1(columns({{1, "VOL1ABCDEFGHIJ"}, {80, "3"}}).data(), volume));
  EXPECT_EQ(volume, "ABCDEF");
  // Column 80 must hold '3'. On a refusal the caller's string is overwritten with "noansi", so the
  // earlier name does not survive.
  EXPECT_FALSE(a.al_is_VOL1(columns({{1, "VOL1AB"}, {80, "4"}}).data(), volume));
  EXPECT_EQ(volume, "noansi");
  EXPECT_FALSE(a.al_is_VOL1(columns({{1, "HDR1AB"}, {80, "3"}}).data(), volume));
}

TEST(AnsiLabel, FileHeadersAndTrailers) {
  ansi_label a;
  a.set_file_sequence(1);
  const std::string date = today();
  auto header1 = [&](const char* kind, const std::string& id, const std::string& sequence,
                     const std::string& blocks) {
    // The 14 digits from column 28 put the file sequence in columns 32-35.
    return columns({{1, kind}, {5, id}, {28, "0001" + sequence + "0001" + "00"}, {43, date},
                    {49, date}, {55, blocks}});
  };
  // The file name fills 17 columns and the volume 6, so "RUN0001" is followed by ten blanks.
  EXPECT_EQ(text(a.al_HDR1("RUN0001", "VOLX")),
            header1("HDR1", "RUN0001          VOLX", "0001", "000000"));
  EXPECT_EQ(text(a.al_HDR1("", "")), header1("HDR1", "", "0002", "000000"));
  EXPECT_EQ(text(a.al_EOF1("A_VERY_LONG_FILE_NAME", "VOLUMES", 1000)),
            header1("EOF1", "A_VERY_LONG_FILE_VOLUME", "0002", "001000"));
  // Each HDR1 uses the number and steps it (1, 2, now 3), while EOF1 repeats that of the header
  // before it.
  EXPECT_EQ(a.file_sequence(), 3u);
  a.set_file_sequence(12345);
  // Numbers too wide for their field keep the low digits: 12345 becomes "2345".
  EXPECT_EQ(text(a.al_HDR1("F", "S")).substr(31, 4), "2345");
  EXPECT_EQ(text(a.al_EOF1("F", "S", 1234567)).substr(54, 6), "234567");

  EXPECT_EQ(text(a.al_HDR2('F', 16384, 16384)), columns({{1, "HDR2F1638416384"}, {51, "00"}}));
  EXPECT_EQ(text(a.al_EOF2('F', 65536, 512)), columns({{1, "EOF2F6553600512"}, {51, "00"}}));
}

TEST(AnsiLabel, KindsAndFileIdentifiers) {
  ansi_label a;
  const std::pair<const char*, label_kind> kinds[] = {
      {"VOL1", LABEL_VOL1}, {"HDR1", LABEL_HDR1}, {"HDR2", LABEL_HDR2},
      {"EOF1", LABEL_EOF1}, {"EOF2", LABEL_EOF2}, {"UHL1", LABEL_OTHER}};
  for (auto [kind, expected] : kinds) EXPECT_EQ(a.al_label_type(columns({{1, kind}}).data()), expected);
  EXPECT_EQ(a.al_fname(columns({{1, "HDR1RUN 7"}}).data()), "RUN");
  EXPECT_EQ(a.al_fname(columns({{1, "EOF1ABCDEFGHIJKLMNOPQRSTU"}}).data()), "ABCDEFGHIJKLMNOPQ");
  EXPECT_EQ(a.al_fname(columns({{1, "HDR1"}}).data()), "");
}

// The file sequence number is read where the labels are written with it.
TEST(AnsiLabel, FileSequenceNumbersAreReadBack) {
  ansi_label a;
  a.set_file_sequence(42);
  std::uint32_t number = 0;
  EXPECT_TRUE(a.al_fsequence(a.al_HDR1("RUN", "VOL").data(), number));
  EXPECT_EQ(number, 42u);
  EXPECT_TRUE(a.al_fsequence(a.al_EOF1("RUN", "VOL", 7).data(), number));
  EXPECT_EQ(number, 42u);
  // One character that is not a digit, be it a blank, sign or letter, refuses the whole field.
  for (const char* field : {"    ", "00 1", "-001", "12a4"})
    EXPECT_FALSE(a.al_fsequence(columns({{1, "HDR1RUN"}, {32, field}}).data(), number)) << field;
}

}  // namespace
}  // namespace tape
