// How a named object of the original platform is found on Linux: every object
// of kind k called N lives in POSIX shared memory as "/<ns>.<k>.<escaped N>",
// where <ns> is TORVA_NS (default "torva"), so tests never meet a real system.
// A namespace name holds no '.', so no file name is both one namespace's
// object and another's: the part before the first '.' is the namespace.
#pragma once

#include <cstddef>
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

// A namespace name: 1 to kLongestNamespace letters, digits, '-' and '_'.
inline constexpr std::size_t kLongestNamespace = 32;
TORVA_EXPORT bool isNamespaceName(std::string_view name);

// The namespace in use: TORVA_NS, or "torva" when unset; empty when TORVA_NS
// is no namespace name, and then no object can be made or opened. (Every
// program refuses such a TORVA_NS as it starts.)
TORVA_EXPORT std::string objectNamespace();

// Reversible: bytes outside [A-Za-z0-9._-] become %XX, case kept.
TORVA_EXPORT std::string escapeName(std::string_view name);
// Inverse of escapeName; a malformed escape fails with std::errc::invalid_argument.
TORVA_EXPORT std::string unescapeName(std::string_view escaped, std::error_code& ec);

// The POSIX shared-memory name of an object, or an empty string with
// std::errc::filename_too_long when the system cannot hold it
// (std::errc::invalid_argument without a namespace).
TORVA_EXPORT std::string objectPath(ObjectKind kind, std::string_view name, std::error_code& ec);

// Whether file, a name in the shared-memory folder, is wholly that of an
// object of namespace ns, as objectPath makes it (kind and name are then
// set). Anything else there that merely begins with "<ns>." is not the
// namespace's.
TORVA_EXPORT bool parseObjectFile(std::string_view file, std::string_view ns, ObjectKind& kind, std::string& name);

}  // namespace torva
