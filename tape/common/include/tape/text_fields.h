// The fixed text fields of the tape shared memory: NUL-terminated strings in
// arrays of fixed size. Writers refuse a text that does not fit (never a
// silent cut); readers never run past the field, whatever it holds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace tape {

template <std::size_t N>
constexpr bool text_fits(const char (&)[N], std::string_view text) {
  return text.size() < N && text.find('\0') == std::string_view::npos;
}

// Copies text and its terminator; false (field untouched) when it does not fit.
template <std::size_t N>
bool put_text(char (&field)[N], std::string_view text) {
  if (!text_fits(field, text)) return false;
  std::memcpy(field, text.data(), text.size());
  std::memset(field + text.size(), 0, N - text.size());
  return true;
}

// Copies as much of text as fits, always terminated: for texts the system
// composes itself (result messages), never for names.
template <std::size_t N>
std::size_t put_text_capped(char (&field)[N], std::string_view text) {
  std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
  return n;
}

template <std::size_t N>
std::string field_text(const char (&field)[N]) {
  return std::string(field, ::strnlen(field, N));
}

}  // namespace tape
