// Device status codes: every device operation returns one; an odd code is
// success, an even code failure.
#pragma once

#include <cstdint>

namespace tape {

using dvx_status = std::uint32_t;

constexpr dvx_status DVX_SUCCESS = 0x0F090001;
constexpr dvx_status DVX_AT_BOT = 0x0F090011;
constexpr dvx_status DVX_WRONG_VOLUME = 0x0F090022;
constexpr dvx_status DVX_NOT_ANSI = 0x0F090042;
constexpr dvx_status DVX_WRITE_PROTECTED = 0x0F090062;
constexpr dvx_status DVX_SYSTEM_ERROR = 0x0F050102;
constexpr dvx_status DVX_UNSUPPORTED = 0x0F050002;
constexpr dvx_status DVX_NO_ACTION = 0x0F070001;
constexpr dvx_status DVX_BAD_COMMAND = 0x0F010062;
constexpr dvx_status DVX_CLOSE_START = 0x0F010001;

constexpr bool dvx_ok(dvx_status status) { return (status & 1u) != 0; }

}  // namespace tape
