/*
 * Creates and time-stamps spectrum headers. A new header is in the server's own byte order with
 * its offsets unset, which is how the code that allocates counts later sees that nothing exists
 * yet.
 */
#include "sas_header.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

// Swapping twice restores the word, so sasGet and sasPut can share it.
uint32_t sasSwapLong(uint32_t word) { return __builtin_bswap32(word); }

std::string_view sasTimeText(int64_t secondsSinceEpoch) {
  // Month names are fixed here rather than taken from the locale, so the text
  // is the same on every machine.
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Static, so the returned view lasts only until the next call and must be copied. Time 0 gives
  // "01-Jan-1970 00:00:00"; the spare bytes take the terminator, which the view leaves out.
  static char text[SAS_TIME_BYTES + 8];
  std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::snprintf(text, sizeof text, "%02d-%s-%04d %02d:%02d:%02d", tm.tm_mday, kMonths[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return std::string_view(text, SAS_TIME_BYTES);
}

std::string_view sasTimeText() { return sasTimeText(static_cast<int64_t>(std::time(nullptr))); }

void sasInitHeader(sasSpectrumHeader& h, std::string_view name, int32_t dimension) {
  std::memset(&h, 0, sizeof h);
  h.magic = SAS_MAGIC;
  h.version = 1;
  // A longer name is cut to 32 bytes and then has no terminator; a shorter one is padded by the
  // memset above.
  name = name.substr(0, SAS_NAME_BYTES);
  std::memcpy(h.name, name.data(), name.size());
  h.dimension = dimension;
  // One clock reading serves both fields, so a new header's times are equal.
  std::string_view now = sasTimeText();
  std::memcpy(h.creation, now.data(), SAS_TIME_BYTES);
  std::memcpy(h.modification, now.data(), SAS_TIME_BYTES);
  std::fill(std::begin(h.base), std::end(h.base), SAS_UNSET);
  std::fill(std::begin(h.range), std::end(h.range), SAS_UNSET);
  std::fill(std::begin(h.information), std::end(h.information), SAS_UNSET);
  std::fill(std::begin(h.annotation), std::end(h.annotation), SAS_UNSET);
  std::fill(std::begin(h.calibration), std::end(h.calibration), SAS_UNSET);
  std::fill(std::begin(h.efficiency), std::end(h.efficiency), SAS_UNSET);
  for (auto& a : h.array) a = {SAS_UNSET, SAS_UNSET, 0, 0, SAS_UNSET};
  h.stringSpace = {SAS_UNSET, SAS_UNSET, SAS_UNSET};
  h.countSpace = {SAS_UNSET, SAS_UNSET, SAS_UNSET};
}

void sasTouchHeader(sasSpectrumHeader& h) {
  // Characters have no byte order, so this works on a reversed header too.
  std::memcpy(h.modification, sasTimeText().data(), SAS_TIME_BYTES);
}
