// Header strings: texts kept in a spectrum's string space as records of a
// 32-bit length and the text, each in whole 256-byte blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "sas_spectrum.h"

inline constexpr uint32_t SAS_STRING_INFORMATION = 0;
inline constexpr uint32_t SAS_STRING_ANNOTATION = 1;
inline constexpr uint32_t SAS_STRING_CALIBRATION = 2;
inline constexpr uint32_t SAS_STRING_EFFICIENCY = 3;

// The bytes a record of a text of length n takes: the fewest whole blocks
// that hold 4 + n bytes.
inline std::size_t sasStringRecordSize(std::size_t n) { return SAS_BLOCK * (((n + 3) / SAS_BLOCK) + 1); }

// The text of a string (empty when not set); valid until the spectrum changes.
int sasReadString(std::string_view requestName, uint32_t type, uint32_t number, std::string_view& text);
// Stores, replaces or (empty text) removes a string.
int sasWriteString(std::string_view requestName, uint32_t type, uint32_t number, std::string_view text);
// The offset of the first free place of size bytes between the strings set.
std::optional<int32_t> sasFindStringGap(const sasSpectrumNode& node, std::size_t size);
