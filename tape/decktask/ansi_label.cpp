/*
 * Builds and reads 80-character tape labels by fixed column. The builders for new labels start
 * from blanks and fill their fields through put and put_number, while the readers look at the same
 * columns of a raw block. The object's one piece of state is the file sequence number: al_HDR1
 * writes it and counts on, and al_EOF1 writes the number before it. An EOF1 must therefore be
 * built after its own HDR1 and before the next one. al_trailer works from a header already on tape
 * and leaves the counter alone.
 */
#include "ansi_label.h"

#include <cstring>
#include <ctime>

#include "tape/tape_log.h"

namespace tape {

namespace {

// Columns count from 1, as the label standard numbers them.
void put(label& l, int column, const std::string& text, std::size_t width) {
  // Text longer than the field is cut, and shorter text leaves the rest of the field as it was. No
  // null is written. The caller must keep the field inside the 80 characters.
  std::memcpy(l.data() + column - 1, text.data(), std::min(text.size(), width));
}

// Decimal with leading zeros; a value too large keeps its low-order digits.
void put_number(label& l, int column, std::uint64_t value, int width) {
  // For width 4 the modulus is 10000, so 7 becomes "0007" and 12345 becomes "2345". Without it the
  // text would be five digits long and put would keep "1234".
  std::uint64_t modulus = 1;
  for (int i = 0; i < width; ++i) modulus *= 10;
  put(l, column, format_text("%0*llu", width, static_cast<unsigned long long>(value % modulus)),
      static_cast<std::size_t>(width));
}

// Where HDR1 and EOF1 carry the file sequence number.
constexpr int SEQUENCE_COLUMN = 32, SEQUENCE_WIDTH = 4;

// Unset columns have to be blanks, because identifier takes the first blank as the end of a name.
label blank() {
  label l;
  l.fill(' ');
  return l;
}

std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[8];
  // Two digits of the year and three of the day in the year, in local time: 1 February 2024 gives
  // "24032". With its null that takes six of the eight bytes.
  std::strftime(text, sizeof text, "%y%j", &local);
  return text;
}

label header2(const char* kind, char format, std::int32_t block_length, std::int32_t record_length) {
  label l = blank();
  put(l, 1, kind, 4);
  l[4] = format;
  put_number(l, 6, static_cast<std::uint32_t>(block_length), 5);
  put_number(l, 11, static_cast<std::uint32_t>(record_length), 5);
  put(l, 51, "00", 2);
  return l;
}

// The characters from column 5 up to the first blank, at most width.
std::string identifier(const char* block, std::size_t width) {
  std::string id(block + 4, width);
  // Without a blank in the field, find returns npos and substr keeps the full width.
  return id.substr(0, id.find(' '));
}

}  // namespace

label ansi_label::al_VOL1(const std::string& volume_name) {
  log_trace("Entering ansi_label:: al_VOL1");
  label l = blank();
  put(l, 1, "VOL1", 4);
  put(l, 5, volume_name, 6);
  // Index 79 is column 80. al_is_VOL1 demands this same character, so the two must change
  // together.
  l[79] = '3';
  log_trace("Exiting ansi_label:: al_VOL1");
  return l;
}

// HDR1 and EOF1 share this layout, so a file's two labels agree in name, set and sequence number.
label ansi_label::header1(const char* kind, const std::string& file_name, const std::string& set,
                          std::uint32_t sequence) {
  label l = blank();
  put(l, 1, kind, 4);
  put(l, 5, file_name, 17);
  put(l, 22, set, 6);
  put(l, 28, "0001", 4);
  put_number(l, SEQUENCE_COLUMN, sequence, SEQUENCE_WIDTH);
  put(l, 36, "0001", 4);
  put(l, 40, "00", 2);
  std::string date = today();
  put(l, 43, date, 5);
  put(l, 49, date, 5);
  // The block count is zero in a header. al_EOF1 writes the real count over these six columns.
  put(l, 55, "000000", 6);
  return l;
}

label ansi_label::al_HDR1(const std::string& file_name, const std::string& set) {
  log_trace("Entering ansi_label:: al_HDR1");
  label l = header1("HDR1", file_name, set, file_sequence_++);
  log_trace("Exiting ansi_label:: al_HDR1");
  return l;
}

label ansi_label::al_EOF1(const std::string& file_name, const std::string& set,
                          std::uint32_t blocks) {
  log_trace("Entering ansi_label:: al_EOF1");
  // al_HDR1 has already counted on: if it wrote 1 the counter is now 2, and 2 - 1 gives the
  // matching number.
  label l = header1("EOF1", file_name, set, file_sequence_ - 1);
  put_number(l, 55, blocks, 6);
  log_trace("Exiting ansi_label:: al_EOF1");
  return l;
}

label ansi_label::al_HDR2(char format, std::int32_t block_length, std::int32_t record_length) {
  log_trace("Entering ansi_label:: al_HDR2");
  label l = header2("HDR2", format, block_length, record_length);
  log_trace("Exiting ansi_label:: al_HDR2");
  return l;
}

label ansi_label::al_EOF2(char format, std::int32_t block_length, std::int32_t record_length) {
  log_trace("Entering ansi_label:: al_EOF2");
  label l = header2("EOF2", format, block_length, record_length);
  log_trace("Exiting ansi_label:: al_EOF2");
  return l;
}

// The header must have 80 readable bytes and needs no null. Replacing three characters keeps the
// digit in column 4, which then decides whether there is a block count to fill in.
label ansi_label::al_trailer(const char* header, std::uint32_t blocks) {
  label l;
  std::memcpy(l.data(), header, l.size());
  put(l, 1, "EOF", 3);
  if (l[3] == '1') put_number(l, 55, blocks, 6);
  return l;
}

bool ansi_label::al_is_VOL1(const char* block, std::string& volume) {
  log_trace("Entering ansi_label:: al_is_VOL1");
  bool vol1 = std::memcmp(block, "VOL1", 4) == 0 && block[79] == '3';
  volume = vol1 ? identifier(block, 6) : "noansi";
  log_trace("Exiting ansi_label:: al_is_VOL1");
  return vol1;
}

label_kind ansi_label::al_label_type(const char* block) {
  // The order must follow label_kind, since the index found is cast to it. LABEL_OTHER, the value
  // after the last name, serves as the number of names.
  static const char* kinds[] = {"VOL1", "HDR1", "HDR2", "EOF1", "EOF2"};
  for (int k = 0; k < LABEL_OTHER; ++k)
    if (std::memcmp(block, kinds[k], 4) == 0) return static_cast<label_kind>(k);
  return LABEL_OTHER;
}

std::string ansi_label::al_fname(const char* block) {
  log_trace("Entering ansi_label:: al_fname");
  std::string name = identifier(block, 17);
  log_trace("Exiting ansi_label:: al_fname");
  return name;
}

bool ansi_label::al_fsequence(const char* block, std::uint32_t& number) {
  number = 0;
  for (int column = SEQUENCE_COLUMN; column < SEQUENCE_COLUMN + SEQUENCE_WIDTH; ++column) {
    char c = block[column - 1];
    // On a bad character, number keeps the digits read so far: "12 4" leaves 12. It counts just
    // when the result is true, as for "0012", which gives 12.
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return true;
}

}  // namespace tape
