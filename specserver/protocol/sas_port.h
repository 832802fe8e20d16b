// Where an instance of the spectrum server listens, for the server and its
// clients alike.
#pragma once

#include <cstdint>

inline constexpr int SAS_DEFAULT_PORT = 10230;

// The UDP port of an instance: 10230 + instance for 0-9, else the instance.
inline int sasInstancePort(int instance) {
  return instance >= 0 && instance <= 9 ? SAS_DEFAULT_PORT + instance : static_cast<uint16_t>(instance);
}
