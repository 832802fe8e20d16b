// The installation's base directory, under which programs keep and look for
// their files: TORVABASE, or /var/lib/torva when it is unset or empty.
#pragma once

#include <string>

#include "torva/export.h"

namespace torva {

TORVA_EXPORT std::string baseDirectory();

// A program that changes into its base directory calls this first: a
// relative TORVABASE would otherwise name a different place afterwards, and
// every file found under the base would be looked for in the wrong folder.
TORVA_EXPORT void anchorBaseDirectory();

}  // namespace torva
