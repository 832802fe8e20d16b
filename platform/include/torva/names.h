// How a named object of the original platform is found on Linux: every object
// of kind k called N lives in POSIX shared memory as "/<ns>.<k>.<escaped N>",
// where <ns> is TORVA_NS (default "torva"), so tests never meet a real system.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "torva/export.h"

namespace torva {

enum class ObjectKind : char {
  memory = 'm',
  event = 'e',
  semaphore = 's',
  guard = 'g',  // "only one copy may run" markers
};

// The namespace in use: TORVA_NS, or "torva" when unset or empty.
TORVA_EXPORT std::string objectNamespace();

// Reversible: bytes outside [A-Za-z0-9._-] become %XX, case kept.
TORVA_EXPORT std::string escapeName(std::string_view name);
// Inverse of escapeName; a malformed escape fails with std::errc::invalid_argument.
TORVA_EXPORT std::string unescapeName(std::string_view escaped, std::error_code& ec);

// The POSIX shared-memory name of an object, or an empty string with
// std::errc::filename_too_long when the system cannot hold it.
TORVA_EXPORT std::string objectPath(ObjectKind kind, std::string_view name, std::error_code& ec);

}  // namespace torva
