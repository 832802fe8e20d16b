/*
 * Ties each of two tape unit classes to a constant record of its family: every override hands its
 * arguments on to a routine both classes share, which also gets that record, so the classes differ
 * only in the record and in the flag for sense_info and unit_statistics.
 */
#include "unit_families.h"

namespace tape {

namespace {
// Filled by position: the flags are all bool, so two of them swapped would still compile.
const unit_family DLT{"DLT_c", "DLT_c", true, true, true, false};
const unit_family EXABYTE{"EXABYTE_c", "EXABYTE_C", true, false, false, true};
}  // namespace

dvx_status DLT_c::dvx_init(const char* v, std::int16_t l, std::int16_t d, const char* c) {
  return init_volume(DLT, v, l, d, c);
}
dvx_status DLT_c::dvx_openfile(std::int16_t m, std::int16_t l, std::int32_t r, std::int32_t b,
                               const char* f) {
  return open_file(DLT, m, l, r, b, f);
}
dvx_status DLT_c::obtain_tape_info() { return sense_info(DLT, true); }
void DLT_c::dvx_update_statistics() { unit_statistics(DLT, true); }

dvx_status EXABYTE_c::dvx_init(const char* v, std::int16_t l, std::int16_t d, const char* c) {
  return init_volume(EXABYTE, v, l, d, c);
}
dvx_status EXABYTE_c::dvx_openfile(std::int16_t m, std::int16_t l, std::int32_t r, std::int32_t b,
                                   const char* f) {
  return open_file(EXABYTE, m, l, r, b, f);
}
dvx_status EXABYTE_c::obtain_tape_info() { return sense_info(EXABYTE, false); }
void EXABYTE_c::dvx_update_statistics() { unit_statistics(EXABYTE, false); }

}  // namespace tape
