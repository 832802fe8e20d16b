// The spectrum operations behind the protocol: each takes the request name
// as the client sent it and works on the current context.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "sas_spectrum.h"
#include "sas_window.h"

using sasAxisValues = std::array<int32_t, SAS_MAX_DIMENSION>;
using sasWindowValues = std::array<uint32_t, SAS_MAX_DIMENSION>;

int sasCreateSpectrum(std::string_view name, uint32_t dimension, const sasAxisValues& base,
                      const sasAxisValues& range, int32_t layout1, int32_t type1, int32_t layout2,
                      int32_t type2);
int sasDeleteSpectrum(std::string_view name);
// The spectrum, or null with the lookup's error.
const sasSpectrumNode* sasLookupSpectrum(std::string_view name);
// Stores count elements of data (type and SAS_HOST_ORDER in dataType) into
// the window; at most as many as data holds. value is the overflow status.
int sasWriteSpectrum(std::string_view name, uint32_t array, uint32_t offset, uint32_t count,
                     const sasWindowValues& windowBase, const sasWindowValues& windowSize,
                     uint32_t dataType, std::span<uint8_t> data, uint32_t& value);
// Whether a read of count elements of the wanted type fits the reply
// (reckoned in 64 bits); else "Type out of range" or "Requested length too
// long", logged.
int sasCheckReadLength(std::string_view name, uint32_t wanted, uint32_t count);
// count elements of the wanted type from the window (zero past its end); at
// most SAS_READ_BUFFER bytes. Valid until the next read or change.
const void* sasReadSpectrum(std::string_view name, uint32_t array, uint32_t offset, uint32_t count,
                            const sasWindowValues& windowBase, const sasWindowValues& windowSize,
                            const sasWindowValues& compression, uint32_t wanted, uint32_t& value);
int sasArrayOptions(std::string_view name, uint32_t array, int32_t layout, int32_t type);
int sasZeroSpectrum(std::string_view name, uint32_t array);
// Checks a window against the spectrum and describes it in shape; a count
// larger than the window's cells is lowered to them.
int sasCheckWindow(const sasSpectrumHeader& h, std::string_view name, const sasWindowValues& windowBase,
                   const sasWindowValues& windowSize, sasWindowShape& shape, uint32_t& count);
