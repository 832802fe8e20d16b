// The 80-byte ANSI labels around labelled files: VOL1 at the start of a
// volume, HDR1 and HDR2 before a file's data, EOF1 and EOF2 after it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tape {

using label = std::array<char, 80>;

enum label_kind { LABEL_VOL1 = 0, LABEL_HDR1, LABEL_HDR2, LABEL_EOF1, LABEL_EOF2, LABEL_OTHER };

class ansi_label {
 public:
  label al_VOL1(const std::string& volume_name);
  // Carries the file sequence number and counts it on.
  label al_HDR1(const std::string& file_name, const std::string& set);
  label al_HDR2(char record_format, std::int32_t block_length, std::int32_t record_length);
  // Carries the sequence number of the matching HDR1 (the number minus one).
  label al_EOF1(const std::string& file_name, const std::string& set, std::uint32_t blocks);
  label al_EOF2(char record_format, std::int32_t block_length, std::int32_t record_length);
  // The trailer label that matches a header label found on tape: EOF1 for
  // an HDR1, with the block count; EOF2 for an HDR2. Every other field is
  // the header's.
  label al_trailer(const char* header, std::uint32_t blocks);
  // True for a VOL1 label; volume receives its identifier, else "noansi".
  bool al_is_VOL1(const char* block, std::string& volume);
  label_kind al_label_type(const char* block);
  // The file identifier of an HDR1 or EOF1 label.
  std::string al_fname(const char* block);
  // The file sequence number of an HDR1 or EOF1 label into number; false
  // when its field is not four digits.
  bool al_fsequence(const char* block, std::uint32_t& number);

  std::uint32_t file_sequence() const { return file_sequence_; }
  void set_file_sequence(std::uint32_t n) { file_sequence_ = n; }

 private:
  label header1(const char* kind, const std::string& file_name, const std::string& set,
                std::uint32_t sequence);
  std::uint32_t file_sequence_ = 0;
};

}  // namespace tape
