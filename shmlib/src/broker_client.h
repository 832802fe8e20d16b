// The client side of the object broker's request protocol.
#pragma once

#include <cstdint>
#include <string>

namespace shmlib {

// Asks the broker to create an object; returns its nonzero result, or 0.
// Ends the process with exit code 1 ("NetVar: ...") when no broker runs.
std::uint32_t requestSharedObject(std::int32_t type, std::int32_t value, const std::string& name);

}  // namespace shmlib
